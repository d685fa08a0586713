#include <gio/gio.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <thread>

#include "platform/linux/atspi/facade/accessibility.h"
#include "platform/linux/atspi/reading/bridges.h"
#include "platform/linux/atspi/reading/node.h"
#include "platform/linux/atspi/transport/dbus_names.h"

namespace velmo::linux_desktop {

using namespace atspi;

namespace {

// AT-SPI's Value interface gives no page increment; scroll areas of GTK and
// Qt count their scroll bars in pixels, so a page is most of what shows.
constexpr double pageShareOfVisibleExtent = 0.9;

struct ScrollDirection {
    std::string_view action;
    bool vertical;
    double sign;
};

constexpr std::array scrollDirections{
    ScrollDirection{"AXScrollUp", true, -1},
    ScrollDirection{"AXScrollDown", true, 1},
    ScrollDirection{"AXScrollLeft", false, -1},
    ScrollDirection{"AXScrollRight", false, 1},
};

// What a person scrolls on a web page: the page and its lists and tables.
constexpr std::array pageContentRoles{ATSPI_ROLE_DOCUMENT_WEB, ATSPI_ROLE_LIST, ATSPI_ROLE_LIST_BOX, ATSPI_ROLE_TABLE, ATSPI_ROLE_TREE, ATSPI_ROLE_TREE_TABLE};
// What clips page content: the page and the pane around it.
constexpr std::array viewportRoles{ATSPI_ROLE_DOCUMENT_WEB, ATSPI_ROLE_SCROLL_PANE};
constexpr int viewportSearchDepth = 32;
// A page's first children, where one that has a size is looked for.
constexpr std::size_t movedChildCandidates = 16;
constexpr std::chrono::milliseconds movedContentWait{300};
constexpr std::chrono::milliseconds movedContentPoll{20};

// Rounding between a box and what it holds.
constexpr double clipSlack = 1.0;

bool hasArea(const std::optional<Rect>& extents) { return extents && extents->size.width > 0 && extents->size.height > 0; }

// Whether a child stands beyond its box along the axis: the box clips it.
bool standsBeyond(const Rect& child, const Rect& box, bool vertical) {
    double start = vertical ? child.origin.y : child.origin.x;
    double end = start + (vertical ? child.size.height : child.size.width);
    double boxStart = vertical ? box.origin.y : box.origin.x;
    double boxEnd = boxStart + (vertical ? box.size.height : box.size.width);
    return start < boxStart - clipSlack || end > boxEnd + clipSlack;
}

}  // namespace

std::optional<AXElement> AtspiAccessibility::selectionContainer(const AXElement& element, const AtspiNode& data) {
    if (!isSelectedByPress(data.role) || !hasState(data.states, ATSPI_STATE_SELECTABLE) || !data.parent) return std::nullopt;
    auto container = node(*data.parent);
    if (!container->exists || !container->offers(selectionInterface)) return std::nullopt;
    bool listed = std::find(container->children.begin(), container->children.end(), element) != container->children.end();
    // A container that builds its children as they are asked for hands out
    // a new object at every request, which none of its listings holds.
    bool buildsItsChildren = hasState(container->states, ATSPI_STATE_MANAGES_DESCENDANTS) || hasState(data.states, ATSPI_STATE_TRANSIENT);
    if (!listed && !buildsItsChildren) return std::nullopt;
    return data.parent;
}

std::optional<std::pair<AXElement, std::int32_t>> AtspiAccessibility::selectionSlot(const AXElement& element, const AtspiNode& data) {
    auto container = selectionContainer(element, data);
    if (!container) return std::nullopt;
    auto listing = node(*container);
    auto found = std::find(listing->children.begin(), listing->children.end(), element);
    // Only a list read whole holds each child at its index: a container read
    // by what is visible of it lists a window of its children.
    if (found != listing->children.end() && !listing->childrenPartial) {
        return std::pair{*container, static_cast<std::int32_t>(found - listing->children.begin())};
    }
    auto index = indexInParentNow(element);
    if (!index) return std::nullopt;
    return std::pair{*container, *index};
}

std::optional<AtspiAccessibility::ScrollArea> AtspiAccessibility::scrollAreaOf(const AXElement& element, const AtspiNode& data) {
    std::shared_ptr<const AtspiNode> area;
    if (data.role == ATSPI_ROLE_SCROLL_PANE) {
        area = node(element);
    } else if (data.role != ATSPI_ROLE_SCROLL_BAR && data.parent) {
        // The parent's own node, not the role remembered from a walk: an
        // action outside one must see the same actions the snapshot listed.
        area = node(*data.parent);
        // GTK wraps a list that cannot scroll itself in a viewport.
        if (area->role == ATSPI_ROLE_VIEWPORT && area->parent) area = node(*area->parent);
        if (area->role != ATSPI_ROLE_SCROLL_PANE) return std::nullopt;
    }
    if (!area || !area->exists) return std::nullopt;
    prefetch(area->children);
    ScrollArea found{area, std::nullopt, std::nullopt};
    for (const auto& child : area->children) {
        auto bar = node(child);
        // A bar the toolkit hides (scrolling switched off that way) does not count.
        if (!bar->exists || bar->role != ATSPI_ROLE_SCROLL_BAR || !bar->offers(valueInterface) || !hasState(bar->states, ATSPI_STATE_SHOWING)) continue;
        if (hasState(bar->states, ATSPI_STATE_VERTICAL) && !found.vertical) found.vertical = child;
        if (hasState(bar->states, ATSPI_STATE_HORIZONTAL) && !found.horizontal) found.horizontal = child;
    }
    if (!found.vertical && !found.horizontal) return std::nullopt;
    return found;
}

DerivedActions AtspiAccessibility::derivedActions(const AXElement& element, const AtspiNode& data) {
    DerivedActions derived;
    derived.hasValue = data.offers(valueInterface);
    derived.pressSelectsInParent = selectionContainer(element, data).has_value();
    if (auto area = scrollAreaOf(element, data)) {
        derived.scrollsVertically = area->vertical.has_value();
        derived.scrollsHorizontally = area->horizontal.has_value();
    } else if (scrollsByMovingContent(element, data)) {
        derived.scrollsVertically = derived.scrollsHorizontally = true;
    }
    return derived;
}

AXStatus AtspiAccessibility::pressThroughSelection(const AXElement& element, const AtspiNode& data) {
    auto slot = selectionSlot(element, data);
    if (!slot) return AXStatus::actionUnsupported;
    // A person's click on a cell of a sheet moves its cursor there, where
    // typing goes next, and marks nothing. Selecting the cell marks it as a
    // range of one, inside which Return keeps the cursor (Calc: each typed
    // row overwrote the last), so the focus alone stands for the click, and
    // the selection only for a cell that takes no focus. A row of a list
    // that builds its rows so (GTK's list box) is selected by a click.
    bool buildsItsChildren = hasState(node(slot->first)->states, ATSPI_STATE_MANAGES_DESCENDANTS) || hasState(data.states, ATSPI_STATE_TRANSIENT);
    if (buildsItsChildren && data.role == ATSPI_ROLE_TABLE_CELL && data.offers(componentInterface)) {
        auto focused = callSync(element, componentInterface, "GrabFocus", nullptr, "(b)");
        gboolean grabbed = FALSE;
        if (focused) g_variant_get(focused.get(), "(b)", &grabbed);
        if (grabbed) return AXStatus::success;
    }
    auto reply = callSync(slot->first, selectionInterface, "SelectChild", g_variant_new("(i)", slot->second), "(b)");
    if (!reply) return AXStatus::cannotComplete;
    gboolean selected = FALSE;
    g_variant_get(reply.get(), "(b)", &selected);
    return selected ? AXStatus::success : AXStatus::cannotComplete;
}

std::optional<double> AtspiAccessibility::valueProperty(const AXElement& element, const char* property) {
    auto reply = callSync(element, propertiesInterface, "Get", g_variant_new("(ss)", valueInterface, property), "(v)");
    if (!reply) return std::nullopt;
    VariantHandle boxed(g_variant_get_child_value(reply.get(), 0));
    VariantHandle number(g_variant_get_variant(boxed.get()));
    if (!g_variant_is_of_type(number.get(), G_VARIANT_TYPE_DOUBLE)) return std::nullopt;
    return g_variant_get_double(number.get());
}

AXStatus AtspiAccessibility::scrollOnePage(const AXElement& element, const AtspiNode& data, std::string_view action) {
    auto direction = std::find_if(scrollDirections.begin(), scrollDirections.end(), [&](const auto& known) { return known.action == action; });
    if (direction == scrollDirections.end()) return AXStatus::actionUnsupported;
    auto area = scrollAreaOf(element, data);
    if (!area && scrollsByMovingContent(element, data)) return scrollByMovingContent(element, data, direction->vertical, direction->sign);
    if (!area) return AXStatus::actionUnsupported;
    const auto& bar = direction->vertical ? area->vertical : area->horizontal;
    if (!bar) return AXStatus::actionUnsupported;
    // Read afresh: an earlier page of the same request has moved it.
    auto current = valueProperty(*bar, "CurrentValue");
    auto minimum = valueProperty(*bar, "MinimumValue");
    auto maximum = valueProperty(*bar, "MaximumValue");
    if (!current || !minimum || !maximum) return AXStatus::cannotComplete;
    std::optional<Rect> visible = area->area->extents;
    if (!visible) visible = node(*bar)->extents;
    if (!visible) return AXStatus::cannotComplete;
    double extent = direction->vertical ? visible->size.height : visible->size.width;
    double target = std::clamp(*current + direction->sign * pageShareOfVisibleExtent * extent, *minimum, std::max(*minimum, *maximum));
    auto reply = callSync(*bar, propertiesInterface, "Set", g_variant_new("(ssv)", valueInterface, "CurrentValue", g_variant_new_double(target)), "()");
    return reply ? AXStatus::success : AXStatus::cannotComplete;
}

bool AtspiAccessibility::scrollsByMovingContent(const AXElement& element, const AtspiNode& data) {
    return std::find(pageContentRoles.begin(), pageContentRoles.end(), data.role) != pageContentRoles.end() && data.offers(componentInterface) &&
           bridgeFactsOf(element.owner).scrollsToPoint;
}

AXStatus AtspiAccessibility::scrollByMovingContent(const AXElement& element, const AtspiNode& data, bool vertical, double sign) {
    if (!hasArea(data.extents)) return AXStatus::cannotComplete;
    // A page cannot move itself inside itself: its content moves, through
    // its first child that has a size. A list or table moves in its page.
    AXElement moved = element;
    std::optional<Rect> movedExtents = data.extents;
    if (data.role == ATSPI_ROLE_DOCUMENT_WEB) {
        std::vector<AXElement> candidates(data.children.begin(), data.children.begin() + std::min(data.children.size(), movedChildCandidates));
        prefetch(candidates);
        auto sized = std::find_if(candidates.begin(), candidates.end(), [&](const AXElement& child) { return hasArea(node(child)->extents); });
        if (sized == candidates.end()) return AXStatus::cannotComplete;
        moved = *sized;
        movedExtents = node(moved)->extents;
    } else if (auto inside = childScrolledInside(data, vertical)) {
        // The browsers scroll the nearest box that scrolls what is moved:
        // the list itself would move in its page.
        moved = *inside;
        movedExtents = extentsNow(moved);
        if (!hasArea(movedExtents)) return AXStatus::cannotComplete;
    }
    // A page is what shows of the element: its extents clipped by the page
    // (or the pane) that holds it.
    std::optional<Rect> visible = data.extents;
    std::optional<AXElement> ancestor = element;
    for (int depth = 0; ancestor && depth < viewportSearchDepth; ++depth) {
        auto above = node(*ancestor);
        if (!above->exists) break;
        if (std::find(viewportRoles.begin(), viewportRoles.end(), above->role) != viewportRoles.end() && hasArea(above->extents)) {
            visible = intersection(*data.extents, *above->extents);
            break;
        }
        ancestor = above->parent;
    }
    if (!visible) return AXStatus::cannotComplete;
    double page = pageShareOfVisibleExtent * (vertical ? visible->size.height : visible->size.width);
    // Scrolling down moves the content up: its origin goes a page higher.
    Point target = movedExtents->origin;
    (vertical ? target.y : target.x) -= sign * page;
    auto reply = callSync(moved, componentInterface, "ScrollToPoint",
                          g_variant_new("(uii)", screenCoordinates, static_cast<gint32>(std::lround(target.x)), static_cast<gint32>(std::lround(target.y))), "(b)");
    if (!reply) return AXStatus::cannotComplete;
    gboolean done = FALSE;
    g_variant_get(reply.get(), "(b)", &done);
    if (!done) return AXStatus::cannotComplete;
    // Gecko answers extents from a copy its page process updates a moment
    // later: the next page of the same request must start where this one
    // ended, not move to the same point again. At either end nothing moves,
    // and the wait runs out.
    for (auto deadline = std::chrono::steady_clock::now() + movedContentWait; std::chrono::steady_clock::now() < deadline;) {
        if (auto now = extentsNow(moved); now && now->origin != movedExtents->origin) break;
        std::this_thread::sleep_for(movedContentPoll);
    }
    return AXStatus::success;
}

std::optional<AXElement> AtspiAccessibility::childScrolledInside(const AtspiNode& data, bool vertical) {
    if (data.children.empty() || !hasArea(data.extents)) return std::nullopt;
    // The ends of what it holds: one of them stands beyond the box when it
    // scrolls inside itself, whichever way it has been scrolled. They are
    // asked where they stand even where they do not show: the box, or the
    // window, clips them.
    for (const AXElement& end : {data.children.front(), data.children.back()}) {
        auto extents = extentsNow(end);
        if (hasArea(extents) && standsBeyond(*extents, *data.extents, vertical)) return end;
    }
    return std::nullopt;
}

std::optional<Rect> AtspiAccessibility::extentsNow(const AXElement& element) {
    auto reply = callSync(element, componentInterface, "GetExtents", g_variant_new("(u)", screenCoordinates), "((iiii))");
    if (!reply) return std::nullopt;
    gint32 x = 0, y = 0, width = 0, height = 0;
    g_variant_get(reply.get(), "((iiii))", &x, &y, &width, &height);
    return Rect{{static_cast<double>(x), static_cast<double>(y)}, {static_cast<double>(width), static_cast<double>(height)}};
}

}  // namespace velmo::linux_desktop
