#include "platform/linux/atspi/reading/bridge_cache.h"

#include <glib.h>

namespace velmo::linux_desktop {

std::vector<BridgeCacheItem> readBridgeCacheItems(GVariant* reply, const std::string& owner) {
    std::vector<BridgeCacheItem> items;
    GVariantIter* entries = nullptr;
    g_variant_get(reply, "(a((so)(so)(so)iiassusau))", &entries);
    const char* objectOwner = nullptr;
    const char* objectPath = nullptr;
    const char* parentOwner = nullptr;
    const char* parentPath = nullptr;
    std::int32_t indexInParent = 0;
    std::int32_t childCount = 0;
    GVariantIter* interfaces = nullptr;
    const char* name = nullptr;
    std::uint32_t role = 0;
    const char* description = nullptr;
    GVariantIter* states = nullptr;
    while (g_variant_iter_next(entries, "((&s&o)(&s&o)(&s&o)iias&su&sau)", &objectOwner, &objectPath, nullptr, nullptr, &parentOwner, &parentPath,
                               &indexInParent, &childCount, &interfaces, &name, &role, &description, &states)) {
        BridgeCacheItem item{objectPath, owner == parentOwner ? parentPath : "", static_cast<AtspiRole>(role), 0, name, description, childCount};
        std::uint32_t word = 0;
        for (unsigned index = 0; g_variant_iter_next(states, "u", &word); ++index) {
            if (index < 2) item.states |= static_cast<AtspiStates>(word) << (32 * index);
        }
        g_variant_iter_free(states);
        g_variant_iter_free(interfaces);
        items.push_back(std::move(item));
    }
    g_variant_iter_free(entries);
    return items;
}

}  // namespace velmo::linux_desktop
