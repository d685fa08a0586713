#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/accessibility.h"
#include "platform/linux/atspi/facade/bounded_cache.h"
#include "platform/linux/atspi/mirror/event_serial.h"
#include "platform/linux/atspi/reading/bridges.h"
#include "platform/linux/atspi/reading/node_fetch.h"
#include "platform/linux/atspi/reading/role_mapping.h"
#include "platform/linux/atspi/transport/bus.h"
#include "platform/linux/glib/handles.h"
#include "platform/linux/x11/monitors.h"
#include "platform/linux/x11/window_at_point.h"
#include "platform/linux/x11/windows/window_space.h"

namespace velmo::linux_desktop {

struct AtspiNode;
class ObservationMirrors;

// AXPosition and AXSize, which are read in the screen's pixels.
bool isPlacementAttribute(std::string_view attribute);

// Whether observations may be answered from mirrors of the observed
// applications (observation_mirrors.h), or always read afresh.
enum class ObservationReads { mirrored, fresh };

// Accessibility over the AT-SPI D-Bus interfaces, spoken directly with GDBus
// so that every request thread can read at once (the client library keeps
// unlocked global state and ties its caches to GTK's main loop). An element
// is an (bus name, object path) pair.
class AtspiAccessibility final : public Accessibility {
public:
    // The windows' places come from the X server unless others are given
    // (the compositor's, on Wayland).
    explicit AtspiAccessibility(std::shared_ptr<AtspiBus> bus, ObservationReads reads = ObservationReads::mirrored,
                                std::unique_ptr<TopLevelWindows> windows = nullptr);
    ~AtspiAccessibility() override;

    bool isProcessTrusted() override;
    AXElement applicationElement(pid_t pid) override;
    AXElement systemWideElement() override;
    AXResult<AXElementRead> readElement(const AXElement& element, AXReadParts parts) override;
    AXResult<AXAttributeValue> copyAttributeValue(const AXElement& element, std::string_view attribute) override;
    AXStatus setAttributeValue(const AXElement& element, std::string_view attribute, const AXSettableValue& value) override;
    AXResult<std::vector<std::string>> copyActionNames(const AXElement& element) override;
    AXStatus performAction(const AXElement& element, std::string_view action) override;
    AXResult<AXElement> elementAtPosition(float x, float y) override;
    AXResult<pid_t> pid(const AXElement& element) override;
    void setMessagingTimeout(const AXElement& element, double seconds) override;
    void clearMessagingTimeout(const AXElement& element) override;
    bool isConnected(const AXElement& element) override;
    bool childrenArePartial(const AXElement& element) override;
    bool isClosedMenu(const AXElement& element) override;
    std::optional<AXChildPlace> transientPlace(const AXElement& element) override;
    AXResult<AXElement> childAtPlace(const AXChildPlace& place) override;

    void beginReadScope(std::optional<double> monotonicDeadline, ReadSource source) override;
    void endReadScope() override;
    void prefetch(const std::vector<AXElement>& elements) override;

private:
    // The node's data, from this thread's read scope when one is open.
    std::shared_ptr<const AtspiNode> node(const AXElement& element);
    void fetchNodes(const std::vector<AXElement>& elements);
    // At the end of a read scope: the applications it read count as read
    // before, and one found holding an unmanaged large container is not
    // followed.
    void noteApplicationsRead();
    // The mirror's node for the element, when this scope may use it.
    std::shared_ptr<AtspiNode> mirroredNode(const AXElement& element);
    // Whether this scope reads the element's application from its mirror;
    // the first time in a scope, the mirror catches up with its events.
    bool mirrorsApplication(const std::string& owner);
    // Forgets the kept nodes the bridge's record of the application tells
    // differently of; false when the bridge keeps no record.
    bool keptNodesAgreeWithBridge(const std::string& owner);
    // Reads a few kept nodes again; false when one differs while an event
    // came. One that differs with no event in between empties the mirror,
    // and the observation keeps what it reads instead.
    bool keptNodesStillHold(const std::string& owner);
    NodeFetchItem fetchItemFor(const AXElement& element, std::optional<AtspiRole> parentRole);
    // Keeps freshly fetched nodes that events will keep current.
    void keepInMirror(const std::vector<AXElement>& elements, const std::vector<std::shared_ptr<AtspiNode>>& nodes,
                      const std::vector<EventSerial>& serials);
    // Where the calls for these elements go: one application's own server
    // when they all belong to one that offers it, else the bus.
    NodeFetchPeer peerFor(const std::vector<AXElement>& elements);
    std::optional<AXElement> windowAt(const AXElement& application, int pointX, int pointY, const X11WindowAtPoint::TopLevel& front);
    // The item of the application's open menu at the point when the front
    // top-level there is one of its popups on Wayland (popup_hit_test.cpp).
    std::optional<AXElement> menuItemInFrontPopup(const AXElement& application, int pointX, int pointY, const X11WindowAtPoint::TopLevel& front);
    // The child of the parent at a point in the coordinates named.
    std::optional<AXElement> accessibleAtPoint(const AXElement& parent, Point point, std::uint32_t coordinates);
    // For a batch with menu items of a bridge that sets no showing state
    // (mapped_popups.cpp): whether a popup the application mapped holds a place.
    PopupHoldsPlace popupCheckFor(const std::vector<NodeFetchItem>& items);
    int timeoutFor(const AXElement& element);
    // A single call with the element's messaging time-out; null on any failure.
    VariantHandle callSync(const AXElement& element, const char* interfaceName, const char* method, GVariant* parameters, const char* replyType);
    std::optional<pid_t> pidOfBusName(const std::string& busName);
    // The application's own server for direct connections, when it offers
    // one that it serves itself on a local socket.
    std::optional<NodeFetchPeer> directServerOf(const std::string& busName);
    std::optional<std::string> offeredServerAddress(const std::string& busName);
    // What the application's bridge does differently (GetAll without harm,
    // window-relative extents), from its toolkit; asked once per bus name.
    BridgeFacts bridgeFactsOf(const std::string& busName);
    // For toolkits that place elements relative to their window
    // (window_relative.cpp): moves the fetched extents to screen
    // coordinates through the top-level's X window, drops those outside it,
    // and drops names that are only a widget class.
    void placeOnScreen(const std::vector<AXElement>& elements, const std::vector<std::shared_ptr<AtspiNode>>& nodes);
    std::optional<AXElement> topLevelOf(const AXElement& element, const AtspiNode& data);
    std::optional<Rect> topLevelScreenFrame(const AXElement& topLevel, const AtspiNode& topLevelData);
    // For an element inside a menu that pops up from its window (a menu
    // bar's item publishes its menu's items as its children), whose
    // positions start from the popup's own surface: that surface, or no
    // place at all while no popup holds it. None for an element in no menu.
    std::optional<std::optional<Rect>> popupScreenFrame(const AXElement& topLevel, const AtspiNode& data);
    // The point in the coordinates the element's toolkit answers hit tests in.
    Point toolkitPoint(const AXElement& element, Point screenPoint);
    // What the element shows as its "AXValue".
    std::optional<AXAttributeValue> shownValue(const AtspiNode& data);
    // In the screen's pixels whatever the toolkit's scale (screen_pixels.cpp):
    // a top-level window's space, found once per read scope and none when
    // it cannot be known for sure; an element's frame; AXPosition and AXSize.
    std::optional<WindowSpace> windowSpace(const AXElement& topLevel);
    // Whether every shown window of the application is drawn at scale 1.
    bool drawsUnscaled(const std::string& owner);
    std::optional<Rect> screenFrame(const AXElement& element, const AtspiNode& data);
    AXResult<AXAttributeValue> placementAttribute(const AXElement& element, const AtspiNode& data, std::string_view attribute);
    AXResult<AXAttributeValue> applicationAttribute(const AXElement& application, std::string_view attribute);
    struct ApplicationChildren {
        AXStatus status = AXStatus::invalidElement;
        std::vector<AXElement> children;  // popups that only host a menu stand as that menu
        std::vector<AXElement> windows;
        std::optional<AXElement> active;
    };
    ApplicationChildren applicationChildren(const AXElement& application);
    std::vector<AXElement> withOpenPopovers(const ApplicationChildren& top);
    // The open menus of GTK 3 menu buttons in a window's header and tool
    // bars: a popover below its button, or the button whose menu's items
    // show.
    std::vector<AXElement> openMenusOfButtonsBelow(const AXElement& window);
    std::optional<AXElement> openMenuOfButton(const AXElement& button);
    std::optional<AXElement> menuBarBelow(const AXElement& window);
    // Whether the element answers "AXMenu" with itself (application_windows.cpp).
    bool standsForItsMenu(const AXElement& element, const AtspiNode& data);

    // Actions offered through other interfaces than the element's own
    // Action interface (derived_actions.cpp).
    DerivedActions derivedActions(const AXElement& element, const AtspiNode& data);
    // The element's container, when the element is a selectable child of a
    // container with the Selection interface.
    std::optional<AXElement> selectionContainer(const AXElement& element, const AtspiNode& data);
    // That container and the element's index there.
    std::optional<std::pair<AXElement, std::int32_t>> selectionSlot(const AXElement& element, const AtspiNode& data);
    // The scroll bars (with a value) of the element's scroll area: the
    // element itself when it is one, else its parent (or the parent of its
    // viewport) when that is one.
    struct ScrollArea {
        std::shared_ptr<const AtspiNode> area;
        std::optional<AXElement> vertical;
        std::optional<AXElement> horizontal;
    };
    std::optional<ScrollArea> scrollAreaOf(const AXElement& element, const AtspiNode& data);
    AXStatus pressThroughSelection(const AXElement& element, const AtspiNode& data);
    AXStatus scrollOnePage(const AXElement& element, const AtspiNode& data, std::string_view action);
    // A browser's page, or a list or table on it, with no scroll bar to move:
    // it is scrolled by asking the browser to move content to a point.
    bool scrollsByMovingContent(const AXElement& element, const AtspiNode& data);
    AXStatus scrollByMovingContent(const AXElement& element, const AtspiNode& data, bool vertical, double sign);
    // The child through which a list or table that scrolls inside itself
    // (a box with an overflow of its own) moves its content; none for one
    // that holds all of its children.
    std::optional<AXElement> childScrolledInside(const AtspiNode& data, bool vertical);
    // The element's extents asked now, past any read scope.
    std::optional<Rect> extentsNow(const AXElement& element);
    std::optional<double> valueProperty(const AXElement& element, const char* property);
    // The element's index in its parent, asked now; none when the toolkit cannot tell.
    std::optional<std::int32_t> indexInParentNow(const AXElement& element);

    // More applications than a desktop shows at once.
    static constexpr std::size_t busNamesRemembered = 128;

    std::shared_ptr<AtspiBus> bus_;
    std::unique_ptr<ObservationMirrors> mirrors_;  // null when observations read afresh
    std::unique_ptr<TopLevelWindows> windowAtPoint_;
    X11Monitors monitors_;
    BoundedCache<pid_t> pidByBusName_{busNamesRemembered};
    BoundedCache<std::optional<NodeFetchPeer>> directServerByBusName_{busNamesRemembered};
    BoundedCache<BridgeFacts> bridgeFactsByBusName_{busNamesRemembered};
    // For each application read before, whether it holds a large container
    // that does not manage its descendants (isUnmanagedLargeContainer).
    BoundedCache<bool> unmanagedContainerByBusName_{busNamesRemembered};
    BoundedCache<bool> bridgeRecordTooDear_{busNamesRemembered};
};

}  // namespace velmo::linux_desktop
