// The HTTP transport's gates, the token file's checks, the listening address
// and the way each message is answered: tables of cases, no network.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "mcp/http/answer_ways.h"
#include "mcp/http/bearer_token.h"
#include "mcp/http/listen_address.h"
#include "mcp/http/request_gates.h"

namespace velmo::mcp::http {
namespace {

RequestHead goodPost() {
    return {"POST", "/mcp", "Bearer s3cret-token", std::nullopt, "application/json", std::nullopt, 10};
}

TEST(RequestGatesTest, theFirstGateARequestFailsAnswersIt) {
    GateRules rules{"s3cret-token", ownOrigins("http://127.0.0.1:8080", true, 8080), 100};
    struct GateCase {
        std::string name;
        RequestHead head;
        std::optional<unsigned> status;
    };
    auto with = [](auto change) {
        RequestHead head = goodPost();
        change(head);
        return head;
    };
    const std::vector<GateCase> cases{
        {"a good request", goodPost(), std::nullopt},
        {"JSON with a charset", with([](RequestHead& head) { head.contentType = "Application/JSON; charset=utf-8"; }), std::nullopt},
        {"the scheme in capitals", with([](RequestHead& head) { head.authorization = "BEARER s3cret-token"; }), std::nullopt},
        {"no token", with([](RequestHead& head) { head.authorization.reset(); }), 401},
        {"a wrong token", with([](RequestHead& head) { head.authorization = "Bearer s3cret-tokem"; }), 401},
        {"the token with more after it", with([](RequestHead& head) { head.authorization = "Bearer s3cret-token2"; }), 401},
        {"a prefix of the token", with([](RequestHead& head) { head.authorization = "Bearer s3cret"; }), 401},
        {"another scheme", with([](RequestHead& head) { head.authorization = "Basic s3cret-token"; }), 401},
        {"no token, even on another path", with([](RequestHead& head) { head.authorization.reset(); head.target = "/"; }), 401},
        {"the server's origin", with([](RequestHead& head) { head.origin = "http://127.0.0.1:8080"; }), std::nullopt},
        {"localhost at the port", with([](RequestHead& head) { head.origin = "http://localhost:8080"; }), std::nullopt},
        {"localhost at another port", with([](RequestHead& head) { head.origin = "http://localhost:8081"; }), 403},
        {"a web page's origin", with([](RequestHead& head) { head.origin = "https://example.com"; }), 403},
        {"an opaque origin", with([](RequestHead& head) { head.origin = "null"; }), 403},
        {"another path", with([](RequestHead& head) { head.target = "/mcp/x"; }), 404},
        {"a query on the path", with([](RequestHead& head) { head.target = "/mcp?x=1"; }), std::nullopt},
        {"GET, with no stream of the server's own", with([](RequestHead& head) { head.method = "GET"; }), 405},
        {"PUT", with([](RequestHead& head) { head.method = "PUT"; }), 405},
        {"DELETE without a type", with([](RequestHead& head) { head.method = "DELETE"; head.contentType.reset(); }), std::nullopt},
        {"text instead of JSON", with([](RequestHead& head) { head.contentType = "text/plain"; }), 415},
        {"no content type", with([](RequestHead& head) { head.contentType.reset(); }), 415},
        {"a body at the limit", with([](RequestHead& head) { head.contentLength = 100; }), std::nullopt},
        {"a body over the limit", with([](RequestHead& head) { head.contentLength = 101; }), 413},
        {"a known revision", with([](RequestHead& head) { head.protocolVersion = "2025-06-18"; }), std::nullopt},
        {"an unknown revision", with([](RequestHead& head) { head.protocolVersion = "2024-11-05"; }), 400},
    };
    for (const auto& testCase : cases) {
        auto refusal = refusalOf(testCase.head, rules);
        EXPECT_EQ(refusal ? std::optional(refusal->status) : std::nullopt, testCase.status) << testCase.name;
        if (refusal) {
            EXPECT_EQ(refusal->challenge, refusal->status == 401) << testCase.name;
        }
    }
}

TEST(ListenAddressTest, hostDefaultsToLoopbackAndOnlyLoopbackIsLocal) {
    struct AddressCase {
        std::string text;
        std::optional<std::string> origin;
        bool loopback;
    };
    const std::vector<AddressCase> cases{
        {"8080", "http://127.0.0.1:8080", true},
        {"0", "http://127.0.0.1:0", true},
        {"localhost:9", "http://localhost:9", true},
        {"127.0.0.2:9", "http://127.0.0.2:9", true},
        {"[::1]:9", "http://[::1]:9", true},
        {"0.0.0.0:9", "http://0.0.0.0:9", false},
        {"192.168.1.4:9", "http://192.168.1.4:9", false},
        {"example.com:9", std::nullopt, false},
        {"65536", std::nullopt, false},
        {"127.0.0.1:", std::nullopt, false},
        {"x", std::nullopt, false},
    };
    for (const auto& testCase : cases) {
        auto address = parseListenAddress(testCase.text);
        EXPECT_EQ(address ? std::optional(originOf(*address, address->port)) : std::nullopt, testCase.origin) << testCase.text;
        if (address) {
            EXPECT_EQ(address->loopback, testCase.loopback) << testCase.text;
        }
    }
}

class TokenFileTest : public ::testing::Test {
protected:
    void SetUp() override { directory_ = std::filesystem::path(::testing::TempDir()) / ("velmo-token-" + std::to_string(::getpid())); std::filesystem::create_directories(directory_); }
    void TearDown() override { std::filesystem::remove_all(directory_); }
    std::string file(const std::string& name, const std::string& text, mode_t mode) {
        std::string path = (directory_ / name).string();
        std::ofstream(path) << text;
        ::chmod(path.c_str(), mode);
        return path;
    }
    std::filesystem::path directory_;
};

TEST_F(TokenFileTest, onlyAPrivateFileWithAFirstLineGivesAToken) {
    struct FileCase {
        std::string name;
        std::string text;
        mode_t mode;
        std::optional<std::string> token;
        std::string refusal;
    };
    const std::vector<FileCase> cases{
        {"good", "abc123\nsecond line\n", 0600, "abc123", ""},
        {"crlf", "abc123\r\n", 0400, "abc123", ""},
        {"empty", "", 0600, std::nullopt, "is empty"},
        {"blank-line", "\nabc\n", 0600, std::nullopt, "is empty"},
        {"group-readable", "abc123\n", 0640, std::nullopt, "open to its group or others (mode 0640)"},
        {"world-readable", "abc123\n", 0604, std::nullopt, "open to its group or others"},
    };
    for (const auto& testCase : cases) {
        TokenSource source = readTokenFile(file(testCase.name, testCase.text, testCase.mode));
        EXPECT_EQ(source.token, testCase.token) << testCase.name;
        EXPECT_NE(source.refusal.find(testCase.refusal), std::string::npos) << testCase.name << ": " << source.refusal;
    }
    EXPECT_NE(readTokenFile((directory_ / "missing").string()).refusal.find("cannot be opened"), std::string::npos);
    std::filesystem::create_directory(directory_ / "folder");
    EXPECT_FALSE(readTokenFile((directory_ / "folder").string()).token);
}

TEST_F(TokenFileTest, aNewTokenIsWrittenPrivatelyAndReadBackTheSame) {
    TokenSource made = writeNewToken(directory_.c_str());
    ASSERT_TRUE(made.token) << made.refusal;
    EXPECT_EQ(made.token->size(), 64U);
    EXPECT_EQ(made.path, (directory_ / "velmo" / "mcp-token").string());
    struct stat status {};
    ASSERT_EQ(::stat((directory_ / "velmo").c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0700U);
    ASSERT_EQ(::stat(made.path.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0600U);
    EXPECT_EQ(readTokenFile(made.path).token, made.token);
    // A second server's token replaces the first.
    TokenSource again = writeNewToken(directory_.c_str());
    EXPECT_NE(again.token, made.token);
    EXPECT_EQ(readTokenFile(made.path).token, again.token);
    EXPECT_FALSE(writeNewToken(nullptr).token);
    // A directory others may enter is not used.
    ::chmod((directory_ / "velmo").c_str(), 0755);
    EXPECT_FALSE(writeNewToken(directory_.c_str()).token);
}

TEST(AnswerWaysTest, toolCallsStreamNotificationsAreAcceptedTheRestIsJson) {
    const std::vector<std::pair<std::string, AnswerWay>> cases{
        {R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"drag"}})", AnswerWay::stream},
        {R"({"jsonrpc":"2.0","id":1,"method":"tools/list"})", AnswerWay::json},
        {R"({"jsonrpc":"2.0","id":1,"method":"initialize"})", AnswerWay::json},
        {R"({"jsonrpc":"2.0","id":1,"method":"ping"})", AnswerWay::ping},
        {R"({"jsonrpc":"2.0","method":"notifications/initialized"})", AnswerWay::accepted},
        {R"({"jsonrpc":"2.0","method":"notifications/cancelled","params":{"requestId":3}})", AnswerWay::accepted},
        {R"({"jsonrpc":"2.0","id":9,"result":{}})", AnswerWay::accepted},
        {R"([{"jsonrpc":"2.0","method":"notifications/initialized"},{"jsonrpc":"2.0","id":2,"method":"tools/call"}])", AnswerWay::stream},
        {R"([{"jsonrpc":"2.0","id":2,"method":"ping"}])", AnswerWay::json},
        {R"([])", AnswerWay::json},
        {R"(7)", AnswerWay::json},
    };
    for (const auto& [text, way] : cases) EXPECT_EQ(answerWayOf(JSONValue::parse(text)), way) << text;
    EXPECT_EQ(cancelledIds(JSONValue::parse(R"({"jsonrpc":"2.0","method":"notifications/cancelled","params":{"requestId":"a"}})")),
              std::vector<JSONValue>{"a"});
}

}  // namespace
}  // namespace velmo::mcp::http
