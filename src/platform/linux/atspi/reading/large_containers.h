#pragma once

// Containers too large to list whole. Toolkits build an accessible object
// for every child they are asked about: LibreOffice Calc's sheet reports a
// child per cell (billions), and GTK lists and tree views with tens of
// thousands of rows kept their application busy for many seconds once their
// whole child list was fetched; Calc never came back. Such a container is
// read by what is visible of it: the children under its visible corners,
// and those between them by index (by row and column for tables), never
// more than a walk can use.

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "platform/linux/atspi/reading/node.h"
#include "platform/linux/atspi/reading/node_fetch.h"

namespace velmo::linux_desktop {

// A walk lists at most this many elements: a container with more children
// is never asked for all of them.
inline constexpr std::int32_t wholeChildListLimit = 600;
// How many children of such a container are read at most.
inline constexpr std::int32_t partialChildLimit = 200;

// Whether the node is to be read by what is visible of it: it has more
// children than a walk can use, or more than a partial read takes and says
// it manages its descendants (builds them as they are asked for).
bool isLargeContainer(const AtspiNode& node);

// Whether the node has more children than a walk can use and does not say
// it manages its descendants: the GTK 3 bridge, once an assistive tool asks
// for the application's own address or listens to events, builds and
// caches an object for every such child, going through the whole child
// list for each (20,000 labels in a box kept GTK busy for 7 s).
bool isUnmanagedLargeContainer(const AtspiNode& node);

// The children a GetChildren reply lists, kept to what a walk can use. An
// application may answer with far more children than its child count said
// (one that reported one child listed 100,000): a list longer than a walk
// lists is kept to its first children and marked partial, as a large
// container's is when nothing shows which of them are visible, so that
// the walk never reads them all.
void readChildList(DBusMessage* reply, AtspiNode& node);

// Reads the children of the large containers among the nodes (their
// extents already read), marking them partial where children stay unread.
// Where the visible part cannot be told (no extents, no answer under a
// corner, a bridge that answers in window coordinates) the first children
// are read by index.
// No call waits past notAfter.
void readLargeContainerChildren(const std::vector<NodeFetchItem>& items, const NodeFetchPeer& peer,
                                const std::optional<DBusCallBatch::TimePoint>& notAfter, std::vector<std::shared_ptr<AtspiNode>>& nodes);

}  // namespace velmo::linux_desktop
