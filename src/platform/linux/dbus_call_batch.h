#pragma once

#include <string>
#include <vector>

#include "platform/linux/glib_handles.h"

typedef struct _GVariant GVariant;
typedef struct _GVariantType GVariantType;

namespace velmo::linux_desktop {

// D-Bus method calls issued together and awaited together. A tree walk is
// bound by round trips to the target application; sending a level's calls
// at once turns hundreds of waits into a few.
//
// NOTE: the calls go out on private libdbus connections of their own, one
// per batch in flight. GDBus costs a task, a worker-thread hand-off and a
// main-context dispatch per call, which for a walk of a few thousand calls
// made the service, not the target application, the bottleneck. Arguments
// and replies are still GVariants, so the readers stay in one vocabulary.
class DBusCallBatch {
public:
    struct Call {
        std::string busName;
        std::string objectPath;
        std::string interfaceName;
        std::string method;
        GVariant* parameters = nullptr;  // a tuple of strings and 32-bit integers; consumed by run
        const GVariantType* replyType = nullptr;
        int timeoutMilliseconds = 800;
    };

    std::size_t add(Call call);
    bool empty() const { return calls_.empty(); }

    // Sends every call to the bus at that address and waits for every reply;
    // a failed call (error, unknown object or method, time-out) yields a null reply.
    std::vector<VariantHandle> run(const std::string& busAddress);

private:
    std::vector<Call> calls_;
};

}  // namespace velmo::linux_desktop
