// One HTTP session over a service that waits until told: its requests are
// answered in the order they came, a cancellation reaches the request it
// names whether it waits or runs, and an ended session answers nothing more.

#include <gtest/gtest.h>

#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>

#include "mcp/http/http_session.h"

namespace velmo::mcp::http {
namespace {

// Answers list_apps once released, or as cancelled when the call's
// cancellation comes first; records the order the calls came in.
class GatedService final : public SharedService {
public:
    ServiceReply call(std::string_view kind, const JSONValue&, CallCancellation* cancellation) override {
        std::unique_lock lock(mutex_);
        order_.push_back(std::string(kind));
        ++waiting_;
        changed_.notify_all();
        changed_.wait(lock, [&] { return released_ || (cancellation && cancellation->cancelled()); });
        --waiting_;
        if (!released_) return cancelledReply();
        ServiceReply reply;
        reply.ok = true;
        reply.result = JSONValue::object({{"applications", JSONValue::array()}});
        return reply;
    }
    void waitUntilCalled() {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return waiting_ > 0; });
    }
    // Cancellations are seen by polling: CallCancellation has no wake-up of its own.
    void poke() { changed_.notify_all(); }
    void release() {
        std::lock_guard lock(mutex_);
        released_ = true;
        changed_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::string> order_;
    int waiting_ = 0;
    bool released_ = false;
};

JSONValue request(int id, std::string method, JSONValue params = JSONValue::object()) {
    return {{"jsonrpc", "2.0"}, {"id", id}, {"method", std::move(method)}, {"params", std::move(params)}};
}

JSONValue listApps(int id) { return request(id, "tools/call", {{"name", "list_apps"}, {"arguments", JSONValue::object()}}); }

class HttpSessionTest : public ::testing::Test {
protected:
    void SetUp() override {
        session_ = std::make_shared<HttpSession>(service_, nullptr, std::nullopt, ServerIdentity{"test", "1"},
                                                 [this](std::function<void()> task) { threads_.emplace_back(std::move(task)); }, 2);
        auto reply = session_->answerAtOnce(request(0, "initialize", {{"protocolVersion", "2025-11-25"}}));
        ASSERT_TRUE(reply);
    }
    void TearDown() override {
        service_.release();
        for (auto& thread : threads_) thread.join();
    }
    // The answer as a future.
    std::future<std::optional<std::string>> submit(JSONValue message) {
        auto promise = std::make_shared<std::promise<std::optional<std::string>>>();
        auto future = promise->get_future();
        EXPECT_TRUE(session_->submit(std::move(message), [promise](std::optional<std::string> reply) { promise->set_value(std::move(reply)); }));
        return future;
    }
    void cancelRunning(int id) {
        session_->cancel(id);
        for (int round = 0; round < 50; ++round) {
            service_.poke();
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }

    GatedService service_;
    std::vector<std::thread> threads_;
    std::shared_ptr<HttpSession> session_;
};

TEST_F(HttpSessionTest, aCancelledWaitingRequestIsSkippedAndTheRestAnsweredInOrder) {
    auto first = submit(listApps(1));
    service_.waitUntilCalled();
    auto second = submit(listApps(2));
    auto third = submit(request(3, "tools/list"));
    session_->cancel(2);
    // An id the session does not hold changes nothing.
    session_->cancel(99);
    service_.release();
    auto answered = first.get();
    ASSERT_TRUE(answered);
    EXPECT_NE(answered->find("\"id\":1"), std::string::npos);
    EXPECT_FALSE(second.get());
    auto listed = third.get();
    ASSERT_TRUE(listed);
    EXPECT_NE(listed->find("\"tools\""), std::string::npos);
}

TEST_F(HttpSessionTest, aCancelledRunningCallGetsNoAnswerAndTheNextIsAnswered) {
    auto first = submit(listApps(1));
    service_.waitUntilCalled();
    cancelRunning(1);
    EXPECT_FALSE(first.get());
    service_.release();
    // The same id again is a request of its own, not cancelled.
    auto again = submit(listApps(1));
    EXPECT_TRUE(again.get());
}

TEST_F(HttpSessionTest, onlySoManyWaitAndAnEndedSessionAnswersNothing) {
    auto first = submit(listApps(1));
    service_.waitUntilCalled();
    auto second = submit(listApps(2));
    auto third = submit(listApps(3));
    EXPECT_FALSE(session_->submit(listApps(4), [](std::optional<std::string>) {})) << "two wait already";
    EXPECT_FALSE(session_->idleSince());
    session_->end();
    for (int round = 0; round < 50; ++round) service_.poke();
    EXPECT_FALSE(first.get());
    EXPECT_FALSE(second.get());
    EXPECT_FALSE(third.get());
}

}  // namespace
}  // namespace velmo::mcp::http
