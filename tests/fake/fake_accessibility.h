#pragma once

#include <atomic>
#include <functional>
#include <map>
#include <set>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "platform/accessibility.h"

namespace velmo::fake {

// An in-memory accessibility tree. Tests build applications, windows and
// elements with attributes in the protocol's vocabulary, script failing
// reads, and look at which actions were performed.
class FakeAccessibility final : public Accessibility {
public:
    using Attributes = std::map<std::string, AXAttributeValue, std::less<>>;

    void setTrusted(bool trusted) { trusted_ = trusted; }
    // Runs before every trust query, for instance to throw.
    void setTrustHook(std::function<void()> hook);

    // The application element of pid; created on first use.
    AXElement addApplication(pid_t pid);
    // A window: a child of the application that is also listed in its "AXWindows".
    AXElement addWindow(pid_t pid, Attributes attributes);
    AXElement addElement(const AXElement& parent, Attributes attributes, std::vector<std::string> actions = {});

    void setAttribute(const AXElement& element, const std::string& attribute, AXAttributeValue value);
    // A new element with the same attributes and actions takes the element's
    // place among its parent's children, as a toolkit that rebuilds a
    // widget does; the old one is gone.
    AXElement replaceElement(const AXElement& element);
    void removeAttribute(const AXElement& element, const std::string& attribute);
    // The element leaves its parent's children and reads as gone, as a
    // widget the toolkit destroyed does.
    void removeElement(const AXElement& element);
    // The container builds its children as they are asked for, as a
    // spreadsheet's table does: every read of its children and every child
    // asked at a place hand out new objects for them, while the objects
    // handed out before still answer. With columns, its children are a
    // table's cells, row by row.
    void setBuildsChildrenOnDemand(const AXElement& container, std::int32_t columns = 0);
    // A new object for the element, as such a container hands out (for a hit test, say).
    AXElement freshObject(const AXElement& element);
    // The element an object handed out stands for (the element itself for any other).
    AXElement original(const AXElement& object) const;
    // The element takes the index among its parent's children.
    void moveElement(const AXElement& element, std::size_t index);
    // The element answers with this process id from now on.
    void setPid(const AXElement& element, pid_t pid);
    // The element's children are only part of its children (a large container).
    void setChildrenPartial(const AXElement& element);
    // The element is a menu that is not open.
    void setClosedMenu(const AXElement& element, bool closed);
    // Every later read of the attribute fails with the status.
    void failAttribute(const AXElement& element, const std::string& attribute, AXStatus status);
    void setActionStatus(const AXElement& element, const std::string& action, AXStatus status);
    // The performs of the action from this one on (counting from 0) fail with the status.
    void failActionFrom(const AXElement& element, const std::string& action, std::size_t index, AXStatus status);
    // Decides what a set of the attribute does; without one a set stores the
    // value and succeeds.
    using Setter = std::function<AXStatus(const AXSettableValue& value, Attributes& attributes)>;
    void setSetter(const AXElement& element, const std::string& attribute, Setter setter);
    struct AttributeSet {
        AXElement element;
        std::string attribute;
        AXSettableValue value;
    };
    // Every attribute set asked for, refused ones included.
    std::vector<AttributeSet> attributeSets() const;
    // Runs before every attribute read, for instance to let time pass.
    void setReadHook(std::function<void()> hook);
    // Answers elementAtPosition; without one every lookup cannot complete.
    using HitTest = std::function<AXResult<AXElement>(float x, float y)>;
    void setHitTest(HitTest hitTest);

    std::vector<std::pair<AXElement, std::string>> performedActions() const;
    std::size_t attributeReads() const { return attributeReads_; }
    // The reads of one attribute, of any element.
    std::size_t attributeReads(const std::string& attribute) const;

    bool isProcessTrusted() override;
    AXElement applicationElement(pid_t pid) override { return {"pid:" + std::to_string(pid), "/"}; }
    AXElement systemWideElement() override { return {"system", "/"}; }
    // Reads each attribute the read holds as copyAttributeValue does, so
    // that a scripted failure or read hook acts on the one it names.
    AXResult<AXElementRead> readElement(const AXElement& element, AXReadParts parts) override;
    AXResult<AXAttributeValue> copyAttributeValue(const AXElement& element, std::string_view attribute) override;
    AXStatus setAttributeValue(const AXElement& element, std::string_view attribute, const AXSettableValue& value) override;
    AXResult<std::vector<std::string>> copyActionNames(const AXElement& element) override;
    AXStatus performAction(const AXElement& element, std::string_view action) override;
    AXResult<AXElement> elementAtPosition(float x, float y) override;
    AXResult<pid_t> pid(const AXElement& element) override;
    void setMessagingTimeout(const AXElement& element, double seconds) override;
    void clearMessagingTimeout(const AXElement& element) override;
    // The time-outs set and not yet cleared, by any thread.
    std::vector<std::pair<AXElement, double>> heldMessagingTimeouts() const;
    bool isConnected(const AXElement& element) override;
    bool childrenArePartial(const AXElement& element) override;
    bool isClosedMenu(const AXElement& element) override;
    std::optional<AXChildPlace> transientPlace(const AXElement& element) override;
    AXResult<AXElement> childAtPlace(const AXChildPlace& place) override;

    // The application quits: its elements read as gone from now on.
    void disconnectApplication(pid_t pid);
    // The application stops answering, as a hung one does, or one whose
    // connection broke before the bus noticed: its reads fail as incomplete
    // from now on, while it still counts as connected.
    void silenceApplication(pid_t pid);

private:
    struct Node {
        pid_t pid = 0;
        Attributes attributes;
        std::map<std::string, AXStatus, std::less<>> failures;
        std::vector<AXElement> children;
        std::vector<AXElement> windows;
        std::vector<std::string> actions;
        std::map<std::string, AXStatus, std::less<>> actionStatuses;
        std::map<std::string, Setter, std::less<>> setters;
        std::map<std::string, std::pair<std::size_t, AXStatus>, std::less<>> actionFailuresFrom;
        std::map<std::string, std::size_t, std::less<>> actionAttempts;
        std::optional<AXElement> parent;
        bool childrenPartial = false;
        bool closedMenu = false;
        std::optional<std::int32_t> onDemandColumns;  // present while it builds its children on demand
    };

    Node* find(const AXElement& element);
    AXElement originalLocked(const AXElement& object) const;
    AXElement freshObjectLocked(const AXElement& element);
    Node& applicationNode(pid_t pid);

    mutable std::mutex mutex_;
    std::unordered_map<AXElement, Node, AXElementHash> nodes_;
    std::unordered_map<AXElement, AXElement, AXElementHash> originals_;  // objects handed out for children built on demand
    std::vector<std::pair<AXElement, std::string>> performed_;
    std::vector<AttributeSet> sets_;
    std::set<std::string> disconnectedOwners_;
    std::set<std::string> silentOwners_;
    std::vector<std::pair<AXElement, double>> messagingTimeouts_;
    std::function<void()> readHook_;
    std::function<void()> trustHook_;
    HitTest hitTest_;
    std::atomic<bool> trusted_{true};
    std::atomic<std::size_t> attributeReads_{0};
    std::map<std::string, std::size_t, std::less<>> readsByAttribute_;
    int nextId_ = 1;
};

}  // namespace velmo::fake
