#include "platform/linux/atspi/mirror/accessibility_events.h"

#include <algorithm>

namespace velmo::linux_desktop {

namespace {

constexpr std::string_view eventInterfacePrefix = "org.a11y.atspi.Event.";
constexpr std::string_view windowEventInterface = "org.a11y.atspi.Event.Window";

struct EffectRule {
    std::string_view member;
    std::string_view detail;  // empty: any detail
    MirrorEffect effect;
};

// First match wins, so a rule for one detail stands before its member's
// rule for any. Members not listed (caret moves, selection and focus
// changes) come with a state change where they matter, and change nothing
// an observation reads on their own.
constexpr std::array effectRules{
    EffectRule{"ChildrenChanged", "", {.element = true, .childSubtree = true}},
    // A scroll bar's value is where the content of its scroll area stands.
    EffectRule{"PropertyChange", "accessible-value", {.element = true, .parent = true, .parentSubtree = true}},
    // Children's roles are told apart by their parent's (a menu's items).
    EffectRule{"PropertyChange", "accessible-role", {.element = true, .parent = true, .subtree = true}},
    EffectRule{"PropertyChange", "", {.element = true, .parent = true}},
    // An element that stops showing takes what it holds off the screen
    // with it, and the focus if it held it; toolkits announce it only for
    // the element itself.
    EffectRule{"StateChanged", "showing", {.element = true, .parent = true, .subtree = true, .focusHolders = true}},
    EffectRule{"StateChanged", "visible", {.element = true, .parent = true, .subtree = true, .focusHolders = true}},
    EffectRule{"StateChanged", "defunct", {.element = true, .parent = true, .subtree = true}},
    EffectRule{"StateChanged", "focused", {.element = true, .parent = true, .focusHolders = true}},
    EffectRule{"StateChanged", "", {.element = true, .parent = true}},
    EffectRule{"BoundsChanged", "", {.element = true, .subtreeIfMoved = true}},
    EffectRule{"TextChanged", "", {.element = true, .parent = true}},
};

// A window that opens, closes, moves, changes size, or is activated or
// deactivated (which moves the focus).
constexpr MirrorEffect windowEffect{.element = true, .subtree = true, .application = true, .focusHolders = true};

}  // namespace

MirrorEffect mirrorEffectOf(const AccessibilityEvent& event) {
    if (event.interfaceName == windowEventInterface) return windowEffect;
    // Gecko details carry a suffix after a slash ("insert/system").
    std::string_view detail = event.detail;
    detail = detail.substr(0, detail.find('/'));
    auto rule = std::find_if(effectRules.begin(), effectRules.end(), [&](const EffectRule& candidate) {
        return candidate.member == event.member && (candidate.detail.empty() || candidate.detail == detail);
    });
    return rule == effectRules.end() ? MirrorEffect{} : rule->effect;
}

bool isAccessibilityEventInterface(std::string_view interfaceName) { return interfaceName.starts_with(eventInterfacePrefix); }

}  // namespace velmo::linux_desktop
