// Every operation that puts something in front of the user waits its turn
// behind another instance that holds foreground input.

#include <gtest/gtest.h>

#include <fstream>

#include "input/foreground_executor_fixture.h"
#include "input/lock_holder.h"
#include "ocr/ocr_test_images.h"
#include "service/dispatch_table.h"
#include "protocol/json_text.h"

namespace velmo {
namespace {

// Sends one well-formed request of six foreground kinds through handleFramePayload in this
// process, with a fake desktop recording what would reach the user. A child process takes the
// foreground lock first, so the answers must be busy errors and the recorded events and pasteboard
// writes must stay empty. Killing the child frees the lock, and the same payloads are sent again
// to show that nothing but the lock had stopped them.
class ForegroundOperationsTest : public testing::ForegroundExecutorTest {
protected:
    JSONValue answer(const std::string& kind, const std::string& payload) {
        return readJSON(handleFramePayload(R"({"kind":")" + kind + R"(","requestId":"f","payload":)" + payload + "}"));
    }
};

TEST_F(ForegroundOperationsTest, anotherProcessHoldingTheLockMakesEveryForegroundOperationBusyAndNothingIsSent) {
    std::string image = directory / "picture.png";
    auto png = testing::pngHeaderBytes(64, 48);
    // The stream is a temporary, so it is flushed and closed when this statement ends and the
    // picture is complete before a request names it.
    std::ofstream(image, std::ios::binary).write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
    const std::vector<std::pair<std::string, std::string>> operations{
        {"click_coordinate", R"({"boundary":{"x":0,"y":0,"width":10,"height":10},"x":1,"y":1,"eventPointX":5,"eventPointY":5,"button":"left","clickCount":1})"},
        {"drag_coordinate", R"({"boundary":{"x":0,"y":0,"width":10,"height":10},"fromX":1,"fromY":1,"toX":2,"toY":2,)"
                            R"("eventFromX":5,"eventFromY":5,"eventToX":6,"eventToY":6,"durationMs":50})"},
        {"input_text", R"({"text":"hello"})"},
        {"send_hotkey", R"({"key":"escape"})"},
        {"write_clipboard_text", R"({"text":"hello"})"},
        {"write_clipboard_image", R"({"imagePath":")" + image + R"("})"},
    };
    // The lease is given back before the child starts. The child tries the lock once without
    // waiting, so a lease still held here would leave holding() false.
    ForegroundInputCoordinator::acquire(lockPath(), 1.0).release();
    testing::LockHolder holder(lockPath());
    ASSERT_TRUE(holder.holding());
    for (const auto& [kind, payload] : operations) {
        JSONValue response = answer(kind, payload);
        EXPECT_EQ(response["error"]["code"], "foreground_input_busy") << kind << ": " << response.dump();
        EXPECT_EQ(response["error"]["message"], "Another Velmo operation owns foreground input; retry after it completes.") << kind;
    }
    EXPECT_TRUE(desktop.events->mouseEvents().empty());
    EXPECT_TRUE(desktop.events->keyEvents().empty());
    EXPECT_TRUE(desktop.pasteboard->writtenTexts().empty());
    EXPECT_TRUE(desktop.pasteboard->writtenImageFormats().empty());
    holder.kill();
    // kill() has already waited for the child to end, so the kernel has dropped its lock before
    // the first retry.
    for (const auto& [kind, payload] : operations) EXPECT_EQ(answer(kind, payload)["ok"], true) << kind;
}

}  // namespace
}  // namespace velmo
