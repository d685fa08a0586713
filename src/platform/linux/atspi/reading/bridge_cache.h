#pragma once

// What a bridge keeps of its whole application for screen readers, asked in
// one call (the Cache interface's GetItems on the application's bus name):
// each accessible it holds, with the name, role, states and child count it
// has now. GTK 3's bridge builds this record once anyone listens to its
// events and answers it from the live objects, so it tells of changes the
// toolkit announces with no event (a name given for the first time).

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/linux/atspi/reading/role_mapping.h"

typedef struct _GVariant GVariant;

namespace velmo::linux_desktop {

struct BridgeCacheItem {
    std::string path;
    std::string parentPath;  // empty for none or another application's
    AtspiRole role = ATSPI_ROLE_INVALID;
    AtspiStates states = 0;
    std::string name;
    std::string description;
    std::int32_t childCount = 0;
};

// The items of a GetItems reply, "(a((so)(so)(so)iiassusau))", of the
// application with this bus name.
std::vector<BridgeCacheItem> readBridgeCacheItems(GVariant* reply, const std::string& owner);

}  // namespace velmo::linux_desktop
