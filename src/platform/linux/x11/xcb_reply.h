#pragma once

// XCB replies, events and errors are malloc'd for the caller, who frees them.

#include <cstdlib>
#include <memory>

namespace velmo::linux_desktop {

struct XcbFree {
    void operator()(void* reply) const { std::free(reply); }
};

template <class Reply>
using XcbReply = std::unique_ptr<Reply, XcbFree>;

}  // namespace velmo::linux_desktop
