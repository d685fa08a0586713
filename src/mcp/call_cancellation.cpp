#include "mcp/call_cancellation.h"

#include <sys/socket.h>

namespace velmo::mcp {

void CallCancellation::reset() {
    std::lock_guard lock(mutex_);
    cancelled_ = false;
}

void CallCancellation::cancel() {
    std::lock_guard lock(mutex_);
    cancelled_ = true;
    // The descriptor stays open while attached (detach comes before close,
    // under this lock), so the number cannot name another file by now.
    if (fd_ >= 0) ::shutdown(fd_, SHUT_RDWR);
}

bool CallCancellation::cancelled() const {
    std::lock_guard lock(mutex_);
    return cancelled_;
}

bool CallCancellation::attach(int fd) {
    std::lock_guard lock(mutex_);
    if (cancelled_) return false;
    fd_ = fd;
    return true;
}

void CallCancellation::detach() {
    std::lock_guard lock(mutex_);
    fd_ = -1;
}

AttachedConnection::AttachedConnection(CallCancellation* cancellation, int fd)
    : cancellation_(cancellation), attached_(!cancellation || cancellation->attach(fd)) {}

AttachedConnection::~AttachedConnection() {
    if (cancellation_ && attached_) cancellation_->detach();
}

}  // namespace velmo::mcp
