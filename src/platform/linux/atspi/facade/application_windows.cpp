// The application's own attributes: its windows, the one that is active,
// its children with the popups and menus that stand beside its windows, and
// its menu bar, which toolkits keep inside a window.

#include "platform/linux/atspi/facade/accessibility.h"

#include "platform/linux/atspi/reading/node.h"
#include "platform/linux/atspi/transport/dbus_names.h"

namespace velmo::linux_desktop {

using namespace atspi;

namespace {

// How far below a window the menu bar is looked for: LibreOffice keeps it
// in a viewport of a scroll pane, five levels down.
constexpr int menuBarSearchDepth = 6;

// What a menu bar is looked for in: the window's layout containers, never
// its tool bars, lists or documents, which can be large.
bool mayHoldMenuBar(AtspiRole role) {
    switch (role) {
    case ATSPI_ROLE_FRAME:
    case ATSPI_ROLE_WINDOW:
    case ATSPI_ROLE_DIALOG:
    case ATSPI_ROLE_PANEL:
    case ATSPI_ROLE_FILLER:
    case ATSPI_ROLE_SCROLL_PANE:
    case ATSPI_ROLE_VIEWPORT:
    case ATSPI_ROLE_ROOT_PANE:
    case ATSPI_ROLE_LAYERED_PANE:
    case ATSPI_ROLE_GLASS_PANE: return true;
    default: return false;
    }
}

// How far below a window a menu button is looked for, and how many elements
// the search reads at most: header bars and tool bars hold them a few levels
// down, and only layout containers that show are searched, never a window's
// documents, lists or tables.
constexpr int menuButtonSearchDepth = 5;
constexpr std::size_t menuButtonSearchBudget = 240;

bool isButton(AtspiRole role) { return role == ATSPI_ROLE_PUSH_BUTTON || role == ATSPI_ROLE_TOGGLE_BUTTON; }

bool mayHoldMenuButton(const AtspiNode& node) {
    // gedit keeps its header bar in a split pane, beside the side panel's.
    bool layout = mayHoldMenuBar(node.role) || node.role == ATSPI_ROLE_TOOL_BAR || node.role == ATSPI_ROLE_SPLIT_PANE;
    return layout && hasState(node.states, ATSPI_STATE_SHOWING) && !node.popsUpForAnother;
}

bool isMenuEntryRole(AtspiRole role) {
    return role == ATSPI_ROLE_MENU_ITEM || role == ATSPI_ROLE_CHECK_MENU_ITEM || role == ATSPI_ROLE_RADIO_MENU_ITEM || role == ATSPI_ROLE_MENU ||
           role == ATSPI_ROLE_SEPARATOR || role == ATSPI_ROLE_TEAROFF_MENU_ITEM;
}

// A top-level that was closed but is still published: Qt keeps a closed
// dialog among the application's children (VLC's first-run dialog), with no
// extents and neither showing nor visible. A minimised window stays visible,
// and a bridge that sets no states at all says nothing either way.
bool isWithdrawn(const AtspiNode& top) {
    return top.states != 0 && !hasState(top.states, ATSPI_STATE_SHOWING) && !hasState(top.states, ATSPI_STATE_VISIBLE);
}
}  // namespace

AtspiAccessibility::ApplicationChildren AtspiAccessibility::applicationChildren(const AXElement& application) {
    ApplicationChildren found;
    auto root = node(application);
    if (!root->exists || root->childrenUnanswered) {
        found.status = root->missingStatus();
        return found;
    }
    prefetch(root->children);
    for (const auto& child : root->children) {
        auto top = node(child);
        // A window that did not answer in time is still a window: a list
        // without it would say it has gone.
        if (top->unanswered) {
            found.status = AXStatus::cannotComplete;
            return found;
        }
        if (!top->exists || isWithdrawn(*top)) continue;
        // GTK shows a context menu in a popup window of its own: the menu is
        // what a person sees, and the popup is no window of the application.
        if (top->role == ATSPI_ROLE_WINDOW && top->children.size() == 1 && node(top->children.front())->role == ATSPI_ROLE_MENU) {
            found.children.push_back(top->children.front());
            continue;
        }
        found.children.push_back(child);
        if (!isApplicationWindowRole(top->role)) continue;
        found.windows.push_back(child);
        if (!found.active && hasState(top->states, ATSPI_STATE_ACTIVE)) found.active = child;
    }
    found.status = AXStatus::success;
    return found;
}

// GTK 3 shows a popover menu below the window it belongs to, and Gecko its
// popup menus, not as windows of the application: among the application's
// children each stands beside its window, as a context menu in a popup
// window does.
std::vector<AXElement> AtspiAccessibility::withOpenPopovers(const ApplicationChildren& top) {
    // One scope, so that the window's children are read knowing their parent.
    AccessibilityReadScope scope(*this);
    std::vector<AXElement> children = top.children;
    for (const auto& window : top.windows) {
        auto windowNode = node(window);
        prefetch(windowNode->children);
        for (const auto& child : windowNode->children) {
            auto popup = node(child);
            if (popup->popsUpForAnother || (popup->exists && isOpenPopupMenuOfWindow(popup->role, popup->states))) children.push_back(child);
        }
        if (bridgeFactsOf(window.owner).menusBelowButtons) {
            auto open = openMenusOfButtonsBelow(window);
            children.insert(children.end(), open.begin(), open.end());
        }
    }
    return children;
}

std::vector<AXElement> AtspiAccessibility::openMenusOfButtonsBelow(const AXElement& window) {
    std::vector<AXElement> open;
    std::vector<AXElement> level = node(window)->children;
    std::size_t read = 0;
    for (int depth = 0; depth < menuButtonSearchDepth && !level.empty() && read < menuButtonSearchBudget; ++depth) {
        if (level.size() > menuButtonSearchBudget - read) level.resize(menuButtonSearchBudget - read);
        read += level.size();
        prefetch(level);
        std::vector<AXElement> next;
        for (const auto& element : level) {
            auto candidate = node(element);
            if (isButton(candidate->role) && !candidate->children.empty()) {
                if (auto menu = openMenuOfButton(element)) open.push_back(*menu);
                continue;
            }
            if (mayHoldMenuButton(*candidate)) next.insert(next.end(), candidate->children.begin(), candidate->children.end());
        }
        level = std::move(next);
    }
    return open;
}

std::optional<AXElement> AtspiAccessibility::openMenuOfButton(const AXElement& button) {
    const auto& children = node(button)->children;
    prefetch(children);
    auto first = node(children.front());
    if (first->popsUpForAnother) return children.front();
    // Its menu's items: the button stands for the menu, open while they show.
    if (isMenuEntryRole(first->role) && hasState(first->states, ATSPI_STATE_SHOWING)) return button;
    return std::nullopt;
}

std::optional<AXElement> AtspiAccessibility::menuBarBelow(const AXElement& window) {
    std::vector<AXElement> level{window};
    for (int depth = 0; depth < menuBarSearchDepth && !level.empty(); ++depth) {
        prefetch(level);
        std::vector<AXElement> next;
        for (const auto& element : level) {
            auto candidate = node(element);
            // LibreOffice keeps a menu bar of its own, of no height, beside
            // the one it shows.
            bool empty = candidate->extents && (candidate->extents->size.width <= 0 || candidate->extents->size.height <= 0);
            if (candidate->role == ATSPI_ROLE_MENU_BAR && !empty) return element;
            // Gecko wraps its menu bar in a tool bar of its own; other tool
            // bars hold many buttons and no menu bar, and are not read.
            bool menuBarWrapper = candidate->role == ATSPI_ROLE_TOOL_BAR && candidate->children.size() <= 2;
            if (!mayHoldMenuBar(candidate->role) && !menuBarWrapper) continue;
            next.insert(next.end(), candidate->children.begin(), candidate->children.end());
        }
        level = std::move(next);
    }
    return std::nullopt;
}

AXResult<AXAttributeValue> AtspiAccessibility::applicationAttribute(const AXElement& application, std::string_view attribute) {
    ApplicationChildren top = applicationChildren(application);
    if (top.status != AXStatus::success) return {top.status, {}};
    if (attribute == "AXChildren") return {AXStatus::success, withOpenPopovers(top)};
    if (attribute == "AXWindows") return {AXStatus::success, top.windows};
    if (attribute == "AXFocusedWindow") {
        if (!top.active) return {AXStatus::attributeUnsupported, {}};
        return {AXStatus::success, *top.active};
    }
    // AXMenuBar: GTK keeps the menu bar inside a window. The active window's
    // comes first; while a popup has the focus, or another window of the
    // application is active, the others' still count.
    std::vector<AXElement> order;
    if (top.active) order.push_back(*top.active);
    for (const auto& window : top.windows) {
        if (window != top.active) order.push_back(window);
    }
    for (const auto& window : order) {
        if (auto menuBar = menuBarBelow(window)) return {AXStatus::success, *menuBar};
    }
    return {AXStatus::attributeUnsupported, {}};
}

// A GTK menu publishes its items as its own children: it is its own
// menu, and so is a GTK 3 menu button that publishes its menu's items.
bool AtspiAccessibility::standsForItsMenu(const AXElement& element, const AtspiNode& data) {
    if (data.children.empty()) return false;
    if (data.role == ATSPI_ROLE_MENU) return true;
    return isButton(data.role) && bridgeFactsOf(element.owner).menusBelowButtons && isMenuEntryRole(node(data.children.front())->role);
}

}  // namespace velmo::linux_desktop
