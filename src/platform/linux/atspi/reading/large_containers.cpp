#include "platform/linux/atspi/reading/large_containers.h"

#include <algorithm>
#include <cmath>

#include "platform/linux/atspi/reading/replies.h"
#include "platform/linux/atspi/transport/dbus_names.h"

namespace velmo::linux_desktop {

namespace {

using Call = DBusCallBatch::Call;
using Nodes = std::vector<std::shared_ptr<AtspiNode>>;

// How many ancestors may clip a container: a list sits in a viewport in a
// scrolled window.
constexpr int clippingAncestors = 3;
// Points this far inside the visible edges land on a child, not its border.
constexpr double cornerInset = 3.0;
// How many parts the visible height is probed in.
constexpr int probeSteps = 8;

Call callOn(const AXElement& element, int timeoutMilliseconds, const char* interfaceName, const char* method,
            std::vector<DBusCallBatch::Argument> arguments, const char* replySignature) {
    return {element.owner, element.path, interfaceName, method, std::move(arguments), replySignature, timeoutMilliseconds};
}

// What shows of the container inside an ancestor, when it is wide and tall
// enough to probe inside its corners.
std::optional<Rect> probedArea(const Rect& first, const Rect& second) {
    auto shared = intersection(first, second);
    if (!shared || shared->size.width < 2 * cornerInset || shared->size.height < 2 * cornerInset) return std::nullopt;
    return shared;
}

struct Reader {
    const NodeFetchItem& item;
    const NodeFetchPeer& peer;
    const std::optional<DBusCallBatch::TimePoint>& notAfter;

    std::vector<DBusReply> run(DBusCallBatch& batch) const { return batch.run(peer.address, peer.peer, notAfter); }
    Call call(const AXElement& element, const char* interfaceName, const char* method, std::vector<DBusCallBatch::Argument> arguments,
              const char* replySignature) const {
        return callOn(element, item.timeoutMilliseconds, interfaceName, method, std::move(arguments), replySignature);
    }

    struct Surroundings {
        std::optional<Rect> area;               // the container's extents inside its clipping ancestors'
        std::optional<AXElement> scrollPane;    // the nearest scroll pane around it
        double paneHeight = 0;
    };

    // GTK answers a viewport's extents with no position at all.
    static bool plausible(const Rect& extents) {
        return extents.size.width > 1 && extents.size.height > 1 && extents.origin.x > -1e9 && extents.origin.y > -1e9;
    }

    Surroundings surroundings(const AtspiNode& node) const {
        Surroundings found;
        if (!node.extents || item.extentsWhenVisible) return found;
        Rect area = *node.extents;
        bool clipped = true;
        std::optional<AXElement> ancestor = node.parent;
        for (int level = 0; level < clippingAncestors && ancestor; ++level) {
            DBusCallBatch batch;
            batch.add(call(*ancestor, atspi::componentInterface, "GetExtents", {std::uint32_t{atspi::screenCoordinates}}, "(iiii)"));
            batch.add(call(*ancestor, atspi::propertiesInterface, "Get", {std::string(atspi::accessibleInterface), std::string("Parent")}, "v"));
            batch.add(call(*ancestor, atspi::accessibleInterface, "GetRole", {}, "u"));
            auto replies = run(batch);
            Rect extents{{0, 0}, {0, 0}};
            if (replies[0]) extents = readExtents(replies[0].get());
            if (plausible(extents) && clipped) {
                auto inside = probedArea(area, extents);
                if (inside) area = *inside;
                clipped = inside.has_value();
            }
            if (replies[2] && static_cast<AtspiRole>(readUnsigned(replies[2].get())) == ATSPI_ROLE_SCROLL_PANE && !found.scrollPane) {
                found.scrollPane = ancestor;
                if (plausible(extents)) found.paneHeight = extents.size.height;
            }
            AccessibleProperties properties;
            if (replies[1]) readAccessibleProperty(replies[1].get(), "Parent", properties);
            ancestor = properties.parent;
        }
        if (clipped) found.area = area;
        return found;
    }

    // The first and last children in view, estimated from the scroll pane's
    // vertical bar for toolkits whose hit tests miss (GTK places a list in a
    // viewport at no position): rows of equal height are assumed.
    std::optional<std::pair<std::int32_t, std::int32_t>> scrolledRange(const AtspiNode& node, const Surroundings& around) const {
        if (!around.scrollPane || around.paneHeight <= 0) return std::nullopt;
        DBusCallBatch children;
        children.add(call(*around.scrollPane, atspi::accessibleInterface, "GetChildren", {}, "a(so)"));
        auto listed = run(children);
        if (!listed[0]) return std::nullopt;
        auto bars = readReferences(listed[0].get());
        // The bar's value is asked only of a vertical bar that has one:
        // GTK logs a warning for every value read of anything else.
        DBusCallBatch identities;
        for (const auto& bar : bars) {
            identities.add(call(bar, atspi::accessibleInterface, "GetRole", {}, "u"));
            identities.add(call(bar, atspi::accessibleInterface, "GetState", {}, "au"));
            identities.add(call(bar, atspi::accessibleInterface, "GetInterfaces", {}, "as"));
        }
        if (identities.empty()) return std::nullopt;
        auto identity = run(identities);
        for (std::size_t bar = 0; bar < bars.size(); ++bar) {
            DBusReply* reply = &identity[bar * 3];
            if (!reply[0] || static_cast<AtspiRole>(readUnsigned(reply[0].get())) != ATSPI_ROLE_SCROLL_BAR) continue;
            if (!reply[1] || !hasState(readStateSet(reply[1].get()), ATSPI_STATE_VERTICAL) || !reply[2]) continue;
            auto interfaces = readStrings(reply[2].get());
            if (std::find(interfaces.begin(), interfaces.end(), atspi::valueInterface) == interfaces.end()) continue;
            DBusCallBatch values;
            values.add(call(bars[bar], atspi::propertiesInterface, "Get", {std::string(atspi::valueInterface), std::string("CurrentValue")}, "v"));
            values.add(call(bars[bar], atspi::propertiesInterface, "Get", {std::string(atspi::valueInterface), std::string("MaximumValue")}, "v"));
            auto read = run(values);
            double current = read[0] ? readDoubleVariant(read[0].get()).value_or(-1) : -1;
            double maximum = read[1] ? readDoubleVariant(read[1].get()).value_or(0) : 0;
            if (current < 0 || maximum <= 0) return std::nullopt;
            // The bar's maximum is the scrolled extent less one page.
            double whole = maximum + around.paneHeight;
            auto first = static_cast<std::int32_t>(std::floor(node.childCount * (current / whole)));
            auto last = static_cast<std::int32_t>(std::ceil(node.childCount * ((current + around.paneHeight) / whole)));
            return std::pair{std::clamp(first, 0, node.childCount - 1), std::clamp(last, 0, node.childCount - 1)};
        }
        return std::nullopt;
    }

    // The indices in the container of the children under the points.
    std::vector<std::optional<std::int32_t>> indicesUnder(const AXElement& container, const std::vector<Point>& points) const {
        DBusCallBatch atPoints;
        for (const auto& point : points) {
            atPoints.add(call(container, atspi::componentInterface, "GetAccessibleAtPoint",
                              {static_cast<std::int32_t>(std::lround(point.x)), static_cast<std::int32_t>(std::lround(point.y)),
                               std::uint32_t{item.windowCoordinates ? atspi::windowCoordinates : atspi::screenCoordinates}},
                              "(so)"));
        }
        auto hits = run(atPoints);
        DBusCallBatch indices;
        std::vector<std::optional<std::size_t>> slots;
        for (auto& hit : hits) {
            auto child = hit ? readReference(hit.get()) : std::nullopt;
            slots.push_back(child ? std::optional<std::size_t>(indices.add(call(*child, atspi::accessibleInterface, "GetIndexInParent", {}, "i")))
                                  : std::nullopt);
        }
        auto replies = indices.empty() ? std::vector<DBusReply>{} : run(indices);
        std::vector<std::optional<std::int32_t>> found;
        for (const auto& slot : slots) {
            std::optional<std::int32_t> index;
            if (slot && replies[*slot]) index = readInt32(replies[*slot].get());
            found.push_back(index && *index >= 0 ? index : std::nullopt);
        }
        return found;
    }

    struct Listing {
        std::vector<AXElement> children;
        std::vector<AtspiNode::ChildPosition> positions;
    };

    // The children the batch's replies name, each with the position it was asked at.
    Listing listing(DBusCallBatch& batch, const std::vector<AtspiNode::ChildPosition>& positions) const {
        Listing found;
        if (batch.empty()) return found;
        auto replies = run(batch);
        for (std::size_t index = 0; index < replies.size(); ++index) {
            auto child = replies[index] ? readReference(replies[index].get()) : std::nullopt;
            if (!child) continue;
            found.children.push_back(std::move(*child));
            found.positions.push_back(positions[index]);
        }
        return found;
    }

    Listing childrenByIndex(const AXElement& container, std::int32_t first, std::int32_t last) const {
        DBusCallBatch batch;
        std::vector<AtspiNode::ChildPosition> positions;
        for (std::int32_t index = first; index <= last && index - first < partialChildLimit; ++index) {
            batch.add(call(container, atspi::accessibleInterface, "GetChildAtIndex", {index}, "(so)"));
            positions.push_back({index, std::nullopt, std::nullopt});
        }
        return listing(batch, positions);
    }

    // The cells of the visible rows and columns, row by row.
    std::optional<Listing> visibleCells(const AXElement& container, std::int32_t firstIndex, std::int32_t lastIndex, std::int32_t rowMargin) const {
        DBusCallBatch batch;
        for (std::int32_t index : {firstIndex, lastIndex}) {
            batch.add(call(container, atspi::tableInterface, "GetRowAtIndex", {index}, "i"));
            batch.add(call(container, atspi::tableInterface, "GetColumnAtIndex", {index}, "i"));
        }
        auto replies = run(batch);
        if (std::any_of(replies.begin(), replies.end(), [](const DBusReply& reply) { return !reply; })) return std::nullopt;
        std::int32_t firstRow = readInt32(replies[0].get()), firstColumn = readInt32(replies[1].get());
        std::int32_t lastRow = readInt32(replies[2].get()), lastColumn = readInt32(replies[3].get());
        if (firstRow < 0 || firstColumn < 0 || lastRow < firstRow || lastColumn < firstColumn) return std::nullopt;
        DBusCallBatch cells;
        std::vector<AtspiNode::ChildPosition> positions;
        firstRow = std::max(0, firstRow - rowMargin);
        lastRow += rowMargin;
        auto full = [&] { return positions.size() >= static_cast<std::size_t>(partialChildLimit); };
        for (std::int32_t row = firstRow; row <= lastRow && !full(); ++row) {
            for (std::int32_t column = firstColumn; column <= lastColumn && !full(); ++column) {
                cells.add(call(container, atspi::tableInterface, "GetAccessibleAt", {row, column}, "(so)"));
                positions.push_back({-1, row, column});
            }
        }
        return listing(cells, positions);
    }

    Listing visibleChildren(const AtspiNode& node) const {
        const AXElement& container = item.element;
        Surroundings around = node.offers(atspi::componentInterface) ? surroundings(node) : Surroundings{};
        if (around.area) {
            // Probes down both edges: the first rows may sit under a header
            // that is not a child.
            const Rect& area = *around.area;
            bool table = node.offers(atspi::tableInterface);
            std::vector<Point> probes;
            for (int step = 0; step <= probeSteps; ++step) {
                double y = area.origin.y + cornerInset + (area.size.height - 2 * cornerInset) * step / probeSteps;
                probes.push_back({area.origin.x + cornerInset, y});
                if (table) probes.push_back({area.origin.x + area.size.width - cornerInset, y});
            }
            std::optional<std::int32_t> first, last;
            for (const auto& index : indicesUnder(container, probes)) {
                if (!index) continue;
                first = std::min(first.value_or(*index), *index);
                last = std::max(last.value_or(*index), *index);
            }
            if (first && last) {
                // Rows between two probes may sit above the first hit or below the last.
                std::int32_t margin = (*last - *first) / probeSteps + 1;
                if (table) {
                    if (auto cells = visibleCells(container, *first, *last, margin)) return *cells;
                }
                return childrenByIndex(container, std::max(0, *first - margin), std::min(node.childCount - 1, *last + margin));
            }
        }
        if (auto range = scrolledRange(node, around)) return childrenByIndex(container, range->first, range->second);
        return childrenByIndex(container, 0, std::min(node.childCount, partialChildLimit) - 1);
    }
};

}  // namespace

bool isLargeContainer(const AtspiNode& node) {
    // A container that manages its descendants builds them on demand; a few
    // of them cost less in one list than through hit tests and indices.
    return node.childCount > wholeChildListLimit || (node.childCount > partialChildLimit && hasState(node.states, ATSPI_STATE_MANAGES_DESCENDANTS));
}

bool isUnmanagedLargeContainer(const AtspiNode& node) {
    return node.childCount > wholeChildListLimit && !hasState(node.states, ATSPI_STATE_MANAGES_DESCENDANTS);
}

void readChildList(DBusMessage* reply, AtspiNode& node) {
    // One more than a walk lists tells a list too long without parsing the rest.
    node.children = readReferences(reply, static_cast<std::size_t>(wholeChildListLimit) + 1);
    if (node.children.size() <= static_cast<std::size_t>(wholeChildListLimit)) return;
    node.children.resize(static_cast<std::size_t>(partialChildLimit));
    node.childrenPartial = true;
}

void readLargeContainerChildren(const std::vector<NodeFetchItem>& items, const NodeFetchPeer& peer,
                                const std::optional<DBusCallBatch::TimePoint>& notAfter, Nodes& nodes) {
    for (std::size_t index = 0; index < items.size(); ++index) {
        AtspiNode& node = *nodes[index];
        if (!node.exists || !isLargeContainer(node)) continue;
        auto listing = Reader{items[index], peer, notAfter}.visibleChildren(node);
        node.children = std::move(listing.children);
        node.childPositions = std::move(listing.positions);
        node.childrenPartial = static_cast<std::int32_t>(node.children.size()) < node.childCount;
    }
}

}  // namespace velmo::linux_desktop
