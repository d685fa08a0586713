#pragma once

// How the thread that reads the client's messages stops a tool call that
// waits for the service on another thread. The service cannot cancel a
// request: the connection it would answer on is shut down instead, so that a
// late answer goes nowhere, and the next request takes a connection of its own.

#include <mutex>

namespace velmo::mcp {

class CallCancellation {
public:
    // A new request begins: nothing is cancelled.
    void reset();
    // Stops the request under way: the connection it waits on is shut down
    // now, and every connection it would use later is refused.
    void cancel();
    bool cancelled() const;

    // The connection a request waits on, while it waits. False (and nothing
    // kept) when the request is cancelled already.
    bool attach(int fd);
    void detach();

private:
    mutable std::mutex mutex_;
    bool cancelled_ = false;
    int fd_ = -1;
};

// Keeps a connection attached for the length of a scope.
class AttachedConnection {
public:
    AttachedConnection(CallCancellation* cancellation, int fd);
    ~AttachedConnection();
    AttachedConnection(const AttachedConnection&) = delete;
    AttachedConnection& operator=(const AttachedConnection&) = delete;

    // False when the request was cancelled before it could wait.
    bool attached() const { return attached_; }

private:
    CallCancellation* cancellation_;
    bool attached_;
};

}  // namespace velmo::mcp
