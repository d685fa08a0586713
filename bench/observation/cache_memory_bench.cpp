// Memory held by a full observation cache: 64 observations of 600 elements,
// with element ids and element handles shaped like the real ones.

#include <malloc.h>

#include <cstdio>
#include <string>

#include "observation/element_observation_cache.h"
#include "observation/element_snapshot.h"

// Fills one cache through begin and record, sampling the allocator's count of bytes in use before
// and after, and prints the difference as a total and per element. The cache is built before the
// first sample and is still alive at the second, so the difference reflects what it retains.
int main() {
    using velmo::AXElement;
    velmo::ElementObservationCache cache;
    std::size_t before = mallinfo2().uordblks;
    for (int observation = 0; observation < 64; ++observation) {
        AXElement root{":1." + std::to_string(40 + observation), "/org/a11y/atspi/accessible/1"};
        std::string stateId = cache.begin(root, "gedit|org.gnome.gedit|Untitled Document 1 - gedit|pid=4242", 0.0);
        for (int element = 0; element < 600; ++element) {
            // Groups of forty elements share a parent path: element 85 becomes /0/2/5/1, from 85 /
            // 40 = 2 and 85 % 40 = 5.
            std::string path = "/0/" + std::to_string(element / 40) + "/" + std::to_string(element % 40) + "/1";
            std::string id = velmo::elementId(stateId, path, "AXButton", "Save the current file", std::nullopt);
            cache.record(stateId, id, AXElement{root.owner, "/org/a11y/atspi/accessible/" + std::to_string(1000 + element)});
        }
    }
    std::size_t after = mallinfo2().uordblks;
    std::printf("observation cache: %zu observations of 600 elements hold %.1f MiB (%.0f bytes per element)\n", cache.count(),
                (after - before) / 1048576.0, static_cast<double>(after - before) / (64.0 * 600.0));
    return 0;
}
