#pragma once

#include <string>
#include <vector>

#include "platform/linux/glib_handles.h"

typedef struct _GDBusConnection GDBusConnection;
typedef struct _GVariant GVariant;
typedef struct _GVariantType GVariantType;

namespace velmo::linux_desktop {

// D-Bus method calls issued together and awaited together. A tree walk is
// bound by round trips to the target application, not by work; sending a
// level's calls at once turns hundreds of waits into a few.
class DBusCallBatch {
public:
    struct Call {
        std::string busName;
        std::string objectPath;
        std::string interfaceName;
        std::string method;
        GVariant* parameters = nullptr;  // floating or owned; consumed by run
        const GVariantType* replyType = nullptr;
        int timeoutMilliseconds = 800;
    };

    // Index of the call's reply in run()'s result.
    std::size_t add(Call call);
    bool empty() const { return calls_.empty(); }

    // Sends every call and waits for every reply; a failed call (error,
    // unknown object or method, time-out) yields a null reply.
    std::vector<VariantHandle> run(GDBusConnection* connection);

private:
    std::vector<Call> calls_;
};

}  // namespace velmo::linux_desktop
