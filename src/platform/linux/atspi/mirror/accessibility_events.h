#pragma once

// What an application's accessibility event says has changed, in terms of
// what a mirror of its tree must forget. Bridges announce changes as D-Bus
// signals (org.a11y.atspi.Event.Object "StateChanged" and the like) from
// the changed element's path; the mirror re-reads what they mark.

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace velmo::linux_desktop {

struct AccessibilityEvent {
    std::string owner;          // the sending application's bus name
    std::string path;           // the element the event is about
    std::string interfaceName;  // org.a11y.atspi.Event.Object, ...Window
    std::string member;         // "ChildrenChanged", "StateChanged", ...
    std::string detail;         // "add", "showing", "accessible-name", ...
    // The child a ChildrenChanged event added or removed.
    std::optional<std::string> childPath;
};

// What an event makes stale.
struct MirrorEffect {
    bool element = false;
    // The parent's data says things of its children (whether a menu is
    // open, whether a combo box holds an entry).
    bool parent = false;
    // Positions of everything inside moved with it, or what shows of it changed.
    bool subtree = false;
    // A scroll bar's value moves what its parent (the scroll area) shows.
    bool parentSubtree = false;
    // The application's list of windows.
    bool application = false;
    // A ChildrenChanged event's child, with everything below it.
    bool childSubtree = false;
    // What is inside moved too, if the element moved on the screen: GTK
    // announces every allocation, also the many that change nothing (each
    // typed character reallocates the window's whole chain of containers),
    // so the element is read again and its descendants are forgotten only
    // if it stands elsewhere.
    bool subtreeIfMoved = false;
    // Every kept element that reads focused: toolkits announce a focus
    // that moves only for some of the elements concerned (GTK 3 says a
    // notebook's new page tab is focused, and nothing of the entry outside
    // the notebook that then reads unfocused).
    bool focusHolders = false;
};

MirrorEffect mirrorEffectOf(const AccessibilityEvent& event);

// The event kinds a mirror needs, in the registry's spelling; a bridge
// sends only those some listener asked for, apart from the few it always
// sends for clients' caches.
constexpr std::array<std::string_view, 6> mirroredEventKinds{
    "object:children-changed", "object:property-change", "object:state-changed", "object:bounds-changed", "object:text-changed", "window:",
};

// Whether a D-Bus signal interface carries accessibility events.
bool isAccessibilityEventInterface(std::string_view interfaceName);

}  // namespace velmo::linux_desktop
