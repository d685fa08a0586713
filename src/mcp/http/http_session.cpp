#include "mcp/http/http_session.h"

#include "mcp/http/answer_ways.h"
#include "protocol/json_text.h"

namespace velmo::mcp::http {

HttpSession::HttpSession(SharedService& service, ScreenCapture* screen, std::optional<BoundaryRect> zone, const ServerIdentity& identity,
                         TaskPost post, std::size_t waitingLimit)
    : inFlight_(cancellation_),
      connection_(service, cancellation_),
      tools_(connection_, screen, zone),
      session_(tools_, identity.name, identity.version, &inFlight_),
      post_(std::move(post)),
      waitingLimit_(waitingLimit) {}

std::optional<std::string> HttpSession::answerAtOnce(const JSONValue& message) { return session_.handleMessage(message); }

bool HttpSession::submit(JSONValue message, Completion done) {
    std::lock_guard lock(mutex_);
    if (queue_.size() >= waitingLimit_) return false;
    Queued queued{std::move(message), {}, std::move(done)};
    for (const auto& id : requestIds(queued.message)) {
        queued.ids.push_back(writeJSON(id));
        held_.insert(queued.ids.back());
    }
    queue_.push_back(std::move(queued));
    if (!working_) {
        working_ = true;
        post_([self = shared_from_this()] { self->work(); });
    }
    return true;
}

// The queue is worked through on one thread; a cancelled or ended request
// is skipped by InFlightRequests, and gets no answer.
void HttpSession::work() {
    for (;;) {
        Queued queued;
        {
            std::lock_guard lock(mutex_);
            if (queue_.empty()) {
                working_ = false;
                lastActive_ = std::chrono::steady_clock::now();
                return;
            }
            queued = std::move(queue_.front());
            queue_.pop_front();
        }
        auto reply = session_.handleMessage(queued.message);
        release(queued);
        queued.done(std::move(reply));
    }
}

void HttpSession::release(const Queued& queued) {
    std::lock_guard lock(mutex_);
    for (const auto& key : queued.ids) {
        auto found = held_.find(key);
        if (found != held_.end()) held_.erase(found);
        // A later request may use the id again; its cancellation is its own.
        if (!held_.contains(key)) inFlight_.forget(JSONValue::parse(key));
    }
}

void HttpSession::cancel(const JSONValue& id) {
    std::lock_guard lock(mutex_);
    if (held_.contains(writeJSON(id))) inFlight_.cancel(id);
}

void HttpSession::end() { inFlight_.cancelAll(); }

std::optional<std::chrono::steady_clock::time_point> HttpSession::idleSince() {
    std::lock_guard lock(mutex_);
    if (working_ || !queue_.empty()) return std::nullopt;
    return lastActive_;
}

}  // namespace velmo::mcp::http
