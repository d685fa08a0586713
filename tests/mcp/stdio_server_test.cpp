// The server over pipes: a call that waits does not keep ping or a
// cancellation waiting, cancelled requests go unanswered, and lines past the
// limit are refused without ending the server.

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <csignal>
#include <semaphore>
#include <thread>

#include "mcp/stdio_server.h"
#include "protocol/json_text.h"

namespace velmo::mcp {
namespace {

// "echo" answers at once; "block" waits on a connection nobody answers,
// the way a call waits on a hung service, until it is cancelled.
class BlockingCatalog final : public ToolCatalog {
public:
    explicit BlockingCatalog(CallCancellation& cancellation) : cancellation_(cancellation) {}

    JSONValue tools() override { return JSONValue::array({{{"name", "block"}}, {{"name", "echo"}}}); }
    bool knows(const std::string& name) override { return name == "block" || name == "echo"; }
    JSONValue call(const std::string& name, const JSONValue& arguments) override {
        if (name == "echo") echoed.push_back(arguments);
        if (name == "block") block();
        return {{"content", JSONValue::array({{{"type", "text"}, {"text", name}}})}, {"isError", false}};
    }

    std::counting_semaphore<8> blocking{0};
    std::vector<JSONValue> echoed;

private:
    void block() {
        int ends[2];
        ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
        {
            AttachedConnection attached(&cancellation_, ends[0]);
            blocking.release();
            if (attached.attached()) {
                char byte;
                [[maybe_unused]] ssize_t got = ::read(ends[0], &byte, 1);
            }
        }
        ::close(ends[0]);
        ::close(ends[1]);
    }

    CallCancellation& cancellation_;
};

class StdioServerTest : public ::testing::Test {
protected:
    void start(std::size_t lineLimit = maximumLineLength, QueueLimits queueLimits = {}) {
        ASSERT_EQ(::pipe2(input_, O_CLOEXEC), 0);
        ASSERT_EQ(::pipe2(output_, O_CLOEXEC), 0);
        server_ = std::make_unique<StdioServer>(catalog, "velmo-computer-use", "1.0", cancellation, input_[0], output_[1], lineLimit, queueLimits);
        running_ = std::thread([this] { server_->run(stop_); });
    }

    void TearDown() override {
        if (!running_.joinable()) return;
        // A call the server failed to cancel must not keep the test waiting.
        cancellation.cancel();
        closeInput();
        running_.join();
        for (int fd : {input_[0], output_[0], output_[1]}) ::close(fd);
    }

    void send(const std::string& text) {
        std::size_t written = 0;
        while (written < text.size()) {
            ssize_t count = ::write(input_[1], text.data() + written, text.size() - written);
            ASSERT_GT(count, 0);
            written += static_cast<std::size_t>(count);
        }
    }
    void sendLine(const std::string& line) { send(line + "\n"); }

    void closeInput() {
        if (input_[1] >= 0) ::close(input_[1]);
        input_[1] = -1;
    }

    // The next line the server writes; a deadline only so that a server that
    // never answers fails the test instead of hanging it.
    JSONValue nextMessage() {
        while (true) {
            if (auto newline = pending_.find('\n'); newline != std::string::npos) {
                std::string line = pending_.substr(0, newline);
                pending_.erase(0, newline + 1);
                return readJSON(line);
            }
            pollfd waiting{output_[0], POLLIN, 0};
            if (::poll(&waiting, 1, 30'000) != 1) {
                ADD_FAILURE() << "no answer from the server";
                return JSONValue();
            }
            char chunk[4096];
            ssize_t count = ::read(output_[0], chunk, sizeof chunk);
            if (count <= 0) return JSONValue();
            pending_.append(chunk, static_cast<std::size_t>(count));
        }
    }

    bool nothingMoreWritten() {
        pollfd waiting{output_[0], POLLIN, 0};
        return pending_.empty() && ::poll(&waiting, 1, 0) == 0;
    }

    void initialize(const std::string& version = "2025-11-25") {
        sendLine(R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":")" + version + R"("}})");
        ASSERT_EQ(nextMessage()["id"], 1);
    }

    void waitForRun() {
        closeInput();
        running_.join();
    }

    CallCancellation cancellation;
    BlockingCatalog catalog{cancellation};

private:
    int input_[2] = {-1, -1};
    int output_[2] = {-1, -1};
    volatile std::sig_atomic_t stop_ = 0;
    std::unique_ptr<StdioServer> server_;
    std::thread running_;
    std::string pending_;
};

std::string toolCall(int id, const std::string& tool) {
    return R"({"jsonrpc":"2.0","id":)" + std::to_string(id) + R"(,"method":"tools/call","params":{"name":")" + tool + R"(","arguments":{"id":)" +
           std::to_string(id) + "}}}";
}

// A call whose line is about lineBytes long.
std::string paddedToolCall(int id, const std::string& tool, std::size_t lineBytes) {
    return R"({"jsonrpc":"2.0","id":)" + std::to_string(id) + R"(,"method":"tools/call","params":{"name":")" + tool + R"(","arguments":{"id":)" +
           std::to_string(id) + R"(,"pad":")" + std::string(lineBytes, 'x') + R"("}}})";
}

std::string cancelled(int id) { return R"({"jsonrpc":"2.0","method":"notifications/cancelled","params":{"requestId":)" + std::to_string(id) + "}}"; }

TEST_F(StdioServerTest, pingIsAnsweredAndCancellationsAreHonouredWhileACallWaits) {
    start();
    initialize();
    sendLine(toolCall(2, "block"));
    ASSERT_TRUE(catalog.blocking.try_acquire_for(std::chrono::seconds(30))) << "the call did not begin";

    sendLine(R"({"jsonrpc":"2.0","id":3,"method":"ping"})");
    EXPECT_EQ(nextMessage(), (JSONValue{{"jsonrpc", "2.0"}, {"id", 3}, {"result", JSONValue::object()}}));

    // Two calls wait behind the running one; one of them, and the running
    // one, are cancelled: only the other is answered.
    sendLine(toolCall(4, "echo"));
    sendLine(toolCall(5, "echo"));
    sendLine(cancelled(5));
    sendLine(cancelled(2));
    JSONValue answered = nextMessage();
    EXPECT_EQ(answered["id"], 4) << answered;
    EXPECT_EQ(answered["result"]["content"][0]["text"], "echo");
    ASSERT_EQ(catalog.echoed.size(), 1u);
    EXPECT_EQ(catalog.echoed[0]["id"], 4);

    // A cancellation of what was answered already, or never sent, changes nothing.
    sendLine(cancelled(4));
    sendLine(cancelled(99));
    sendLine(toolCall(6, "echo"));
    EXPECT_EQ(nextMessage()["id"], 6);
    waitForRun();
    EXPECT_TRUE(nothingMoreWritten());
}

void expectBusy(const JSONValue& reply, const JSONValue& id) {
    EXPECT_EQ(reply["id"], id) << reply;
    EXPECT_EQ(reply["error"]["code"], -32000) << reply;
    EXPECT_TRUE(reply["error"]["message"].get<std::string>().starts_with("Server busy")) << reply;
}

TEST_F(StdioServerTest, requestsPastTheQueuedCountAreRefusedAsBusyWhilePingAndNotificationsGoOn) {
    start(maximumLineLength, QueueLimits{.messages = 2});
    initialize("2025-03-26");
    sendLine(toolCall(2, "block"));
    ASSERT_TRUE(catalog.blocking.try_acquire_for(std::chrono::seconds(30))) << "the call did not begin";
    sendLine(toolCall(3, "echo"));
    sendLine(toolCall(4, "echo"));

    sendLine(toolCall(5, "echo"));
    expectBusy(nextMessage(), 5);
    sendLine("[" + toolCall(6, "echo") + "," + toolCall(7, "echo") + "]");
    expectBusy(nextMessage(), nullptr);
    // A notification gets no answer, full queue or not; ping is answered at once.
    sendLine(R"({"jsonrpc":"2.0","method":"notifications/initialized"})");
    sendLine(R"({"jsonrpc":"2.0","id":8,"method":"ping"})");
    EXPECT_EQ(nextMessage(), (JSONValue{{"jsonrpc", "2.0"}, {"id", 8}, {"result", JSONValue::object()}}));

    // A cancelled request gives its place back.
    sendLine(cancelled(3));
    sendLine(toolCall(9, "echo"));
    sendLine(cancelled(2));
    EXPECT_EQ(nextMessage()["id"], 4);
    EXPECT_EQ(nextMessage()["id"], 9);
    ASSERT_EQ(catalog.echoed.size(), 2u);
    waitForRun();
    EXPECT_TRUE(nothingMoreWritten());
}

TEST_F(StdioServerTest, requestsPastTheQueuedBytesAreRefusedAsBusyAndAnEmptyQueueTakesAnyLine) {
    start(maximumLineLength, QueueLimits{.messages = 10, .bytes = 2000});
    initialize();
    sendLine(toolCall(2, "block"));
    ASSERT_TRUE(catalog.blocking.try_acquire_for(std::chrono::seconds(30))) << "the call did not begin";
    sendLine(paddedToolCall(3, "echo", 2500));
    sendLine(paddedToolCall(4, "echo", 100));
    expectBusy(nextMessage(), 4);
    sendLine(cancelled(3));
    sendLine(paddedToolCall(5, "echo", 1200));
    sendLine(paddedToolCall(6, "echo", 1200));
    expectBusy(nextMessage(), 6);
    sendLine(paddedToolCall(7, "echo", 100));
    sendLine(cancelled(2));
    EXPECT_EQ(nextMessage()["id"], 5);
    EXPECT_EQ(nextMessage()["id"], 7);
    waitForRun();
    EXPECT_TRUE(nothingMoreWritten());
}

TEST_F(StdioServerTest, linesPastTheLimitAreRefusedAndTheServerGoesOn) {
    constexpr std::size_t limit = 100;
    start(limit);
    initialize();
    const std::string ping = R"({"jsonrpc":"2.0","id":7,"method":"ping"})";
    struct LineCase {
        std::size_t length;
        bool refused;
    };
    for (const auto& [length, refused] : std::vector<LineCase>{{limit, false}, {limit + 1, true}, {3 * 64 * 1024 + 5, true}, {limit - 1, false}}) {
        // Padding after the JSON is white space the parser skips; CR LF ends a line too.
        std::string line = ping + std::string(length - ping.size() - 1, ' ') + "\r";
        sendLine(line);
        JSONValue reply = nextMessage();
        if (refused) {
            EXPECT_EQ(reply["error"]["code"], -32600) << length;
            EXPECT_EQ(reply["id"], nullptr) << length;
        } else {
            EXPECT_EQ(reply["result"], JSONValue::object()) << length;
        }
    }
    // The last line needs no ending.
    send(R"({"jsonrpc":"2.0","id":8,"method":"ping"})");
    closeInput();
    EXPECT_EQ(nextMessage()["id"], 8);
    waitForRun();
}

TEST_F(StdioServerTest, whatWasReadIsAnsweredBeforeTheServerEnds) {
    start();
    initialize();
    sendLine(R"({"jsonrpc":"2.0","id":2,"method":"tools/list"})");
    sendLine(toolCall(3, "echo"));
    sendLine(R"({"jsonrpc":"2.0","id":4,"method":"initialize","params":{}})");
    closeInput();
    EXPECT_EQ(nextMessage()["result"]["tools"][0]["name"], "block");
    EXPECT_EQ(nextMessage()["id"], 3);
    JSONValue again = nextMessage();
    EXPECT_EQ(again["error"]["code"], -32600) << "initialize is answered once";
    waitForRun();
}

}  // namespace
}  // namespace velmo::mcp
