#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "platform/accessibility_roles.h"
#include "platform/geometry.h"

namespace velmo {

// Statuses of accessibility calls; zero is success and callers quote the
// number in a few messages, so the values are fixed.
enum class AXStatus : int {
    success = 0,
    invalidElement = -25202,
    cannotComplete = -25204,
    attributeUnsupported = -25205,
    actionUnsupported = -25206,
    apiDisabled = -25211,
    // A point that cannot be placed in the window there: its scale is unknown.
    notEnoughPrecision = -25214,
};

// One accessible object of some application. Two handles denote the same
// element exactly when both parts are equal.
struct AXElement {
    std::string owner;  // the application's connection (a bus name on Linux)
    std::string path;   // the object within that application
    bool operator==(const AXElement&) const = default;
};

struct AXElementHash {
    std::size_t operator()(const AXElement& element) const {
        return std::hash<std::string>{}(element.owner) * 31 + std::hash<std::string>{}(element.path);
    }
};

using AXAttributeValue = std::variant<std::string, double, bool, AXElement, std::vector<AXElement>, Point, Size>;

template <class Value>
struct AXResult {
    AXStatus status = AXStatus::cannotComplete;
    std::optional<Value> value;

    bool succeeded() const { return status == AXStatus::success && value.has_value(); }
};

// Where a child of a container that builds its children as they are asked
// for (one that manages its descendants, such as a spreadsheet's table)
// sits in that container. Such a toolkit hands out a new object for the
// same child at every request, so the child is known again by its place,
// never by its object. A table's cell listed by row and column carries
// them; otherwise the index among the container's children tells it.
struct AXChildPlace {
    AXElement container;
    std::int32_t index = -1;
    std::optional<std::int32_t> row;
    std::optional<std::int32_t> column;
    bool operator==(const AXChildPlace&) const = default;
};

// Where reads in a read scope may come from. An observation may be
// answered from what the backend keeps of an application between scopes,
// when the backend knows it to be exactly what the application would
// answer now; what an action relies on is read from the application.
enum class ReadSource { live, mirror };

// What an attribute set may carry: text or a number for "AXValue", true for
// "AXFocused".
using AXSettableValue = std::variant<std::string, bool, double>;

// What one read of an element says of it. Each field is what a read of the
// attribute it stands for by name answers, absent where that read fails:
// the frame is "AXPosition" and "AXSize" together. A walk needs these of
// every element, and one read costs the backend one look at what it fetched
// instead of a lookup per attribute.
struct AXElementRead {
    std::optional<std::string> role;         // "AXRole"
    AXRoleKind roleKind = AXRoleKind::other;  // the role as decisions tell it, from the same read
    std::optional<std::string> subrole;      // "AXSubrole"
    std::optional<std::string> title;        // "AXTitle"
    std::optional<std::string> description;  // "AXDescription"
    std::optional<std::string> help;         // "AXHelp"
    std::optional<std::string> identifier;   // "AXIdentifier"
    std::optional<AXAttributeValue> value;   // "AXValue", when asked for
    std::optional<Rect> frame;
    std::optional<bool> enabled;   // "AXEnabled"
    std::optional<bool> focused;   // "AXFocused"
    std::optional<bool> selected;  // "AXSelected"
    std::optional<AXElement> parent;
    std::vector<std::string> actions;  // as copyActionNames names them, when asked for
};

// What a read of an element reads beyond its labels, frame, states and
// parent: a value and the actions may cost the backend further calls (an
// editable combo box's entry, the relatives that derived actions act
// through), so only readers that use them ask.
struct AXReadParts {
    bool value = false;
    bool actions = false;
};

// Accessibility reads and actions, in the protocol's vocabulary ("AXRole",
// "AXPress"). Every call is synchronous, may wait for the target application
// up to the messaging time-out, and is safe from any thread. A failed call
// reports its status; it never throws.
class Accessibility {
public:
    virtual ~Accessibility() = default;

    // Whether this process may use accessibility at all; never prompts.
    virtual bool isProcessTrusted() = 0;

    virtual AXElement applicationElement(pid_t pid) = 0;
    virtual AXElement systemWideElement() = 0;

    // The element read whole; fails with the status a read of its role
    // fails with (gone, or not answered in time).
    virtual AXResult<AXElementRead> readElement(const AXElement& element, AXReadParts parts) = 0;
    // One attribute by its name, for the attributes AXElementRead does not
    // hold (the children, an application's windows, its menu bar).
    virtual AXResult<AXAttributeValue> copyAttributeValue(const AXElement& element, std::string_view attribute) = 0;

    virtual AXStatus setAttributeValue(const AXElement& element, std::string_view attribute, const AXSettableValue& value) = 0;
    virtual AXResult<std::vector<std::string>> copyActionNames(const AXElement& element) = 0;
    virtual AXStatus performAction(const AXElement& element, std::string_view action) = 0;

    // The deepest element under a screen point, across applications.
    virtual AXResult<AXElement> elementAtPosition(float x, float y) = 0;

    virtual AXResult<pid_t> pid(const AXElement& element) = 0;
    // Whether the application that owns the element is still connected to
    // the accessibility service, asked afresh (never from a read scope): an
    // application that died leaves reads that fail one by one, which look
    // like a smaller tree.
    virtual bool isConnected(const AXElement& element) = 0;

    // Whether the element's "AXChildren" left some of its children out: a
    // container too large to list whole answers with what is visible of it,
    // so that reading it cannot freeze its application.
    virtual bool childrenArePartial(const AXElement& element) {
        (void)element;
        return false;
    }
    // Whether the element is a menu that is not open. Applications publish
    // the items of every menu, open or not; a person sees only open ones.
    virtual bool isClosedMenu(const AXElement& element) {
        (void)element;
        return false;
    }
    // The element's place in its container when the container manages its
    // descendants or the element says it is transient; none for an element
    // its toolkit keeps, which is known by its object.
    virtual std::optional<AXChildPlace> transientPlace(const AXElement& element) {
        (void)element;
        return std::nullopt;
    }
    // The container's child at the place, asked of the container now (a
    // table's cell by its row and column, else the child at the index).
    virtual AXResult<AXElement> childAtPlace(const AXChildPlace& place) {
        (void)place;
        return {AXStatus::attributeUnsupported, {}};
    }
    // Applies to the calls on this element that the calling thread makes
    // until it clears it (AccessibilityMessagingTimeout pairs the two);
    // other threads, and later requests, keep the backend's own time-out.
    virtual void setMessagingTimeout(const AXElement& element, double seconds) = 0;
    virtual void clearMessagingTimeout(const AXElement& element) = 0;

    // A tree walk reads a dozen attributes of every element. Inside a read
    // scope (per thread) a backend may answer repeated reads of an element
    // from what it fetched earlier in the same scope, and fetch the
    // attributes of many elements together; outside one every read is fresh.
    // Past the deadline (seconds on the monotonic clock) reads in the scope
    // fail at once, so that a slow application cannot hold a request longer.
    virtual void beginReadScope(std::optional<double> monotonicDeadline, ReadSource source) {
        (void)monotonicDeadline;
        (void)source;
    }
    virtual void endReadScope() {}
    virtual void prefetch(const std::vector<AXElement>& elements) { (void)elements; }
};

// Holds a read scope open for one walk.
class AccessibilityReadScope {
public:
    explicit AccessibilityReadScope(Accessibility& accessibility, std::optional<double> monotonicDeadline = std::nullopt,
                                    ReadSource source = ReadSource::live)
        : accessibility_(accessibility) {
        accessibility_.beginReadScope(monotonicDeadline, source);
    }
    ~AccessibilityReadScope() { accessibility_.endReadScope(); }
    AccessibilityReadScope(const AccessibilityReadScope&) = delete;
    AccessibilityReadScope& operator=(const AccessibilityReadScope&) = delete;

private:
    Accessibility& accessibility_;
};

// Holds an element's messaging time-out for the rest of one action.
class AccessibilityMessagingTimeout {
public:
    AccessibilityMessagingTimeout(Accessibility& accessibility, AXElement element, double seconds)
        : accessibility_(accessibility), element_(std::move(element)) {
        accessibility_.setMessagingTimeout(element_, seconds);
    }
    ~AccessibilityMessagingTimeout() { accessibility_.clearMessagingTimeout(element_); }
    AccessibilityMessagingTimeout(const AccessibilityMessagingTimeout&) = delete;
    AccessibilityMessagingTimeout& operator=(const AccessibilityMessagingTimeout&) = delete;

private:
    Accessibility& accessibility_;
    AXElement element_;
};

}  // namespace velmo
