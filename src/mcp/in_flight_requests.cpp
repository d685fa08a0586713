#include "mcp/in_flight_requests.h"

#include "protocol/json_text.h"

namespace velmo::mcp {

void InFlightRequests::cancel(const JSONValue& id) {
    std::lock_guard lock(mutex_);
    std::string key = writeJSON(id);
    cancelled_.insert(key);
    if (running_ == key) cancellation_.cancel();
}

void InFlightRequests::cancelAll() {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    cancellation_.cancel();
}

bool InFlightRequests::begin(const JSONValue& id) {
    std::lock_guard lock(mutex_);
    std::string key = writeJSON(id);
    if (stopping_ || cancelled_.contains(key)) return false;
    // Reset under this lock: a cancellation that sees the request running
    // always comes after it, and is never undone.
    cancellation_.reset();
    running_ = std::move(key);
    return true;
}

bool InFlightRequests::end(const JSONValue& id) {
    std::lock_guard lock(mutex_);
    running_.reset();
    return !stopping_ && !cancelled_.contains(writeJSON(id));
}

void InFlightRequests::clear() {
    std::lock_guard lock(mutex_);
    cancelled_.clear();
}

void InFlightRequests::forget(const JSONValue& id) {
    std::lock_guard lock(mutex_);
    cancelled_.erase(writeJSON(id));
}

}  // namespace velmo::mcp
