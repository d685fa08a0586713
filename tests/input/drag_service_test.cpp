// drag_coordinate from the real service binary, over its socket, against a
// GTK window of our own on the headless desktop.

#include "input/input_service_fixture.h"

#include "held_input.h"

#include <csignal>
#include <filesystem>

namespace velmo {
namespace {

class DragServiceTest : public testing::InputServiceTest {
protected:
    JSONValue drag(std::pair<int, int> from, std::pair<int, int> to, std::optional<pid_t> expectedPid) {
        return request("drag_coordinate", dragPayload(from, to, expectedPid, 180));
    }

    static std::string dragPayload(std::pair<int, int> from, std::pair<int, int> to, std::optional<pid_t> expectedPid, int durationMs) {
        auto number = [](int value) { return std::to_string(value); };
        std::string payload = R"({"boundary":{"x":0,"y":0,"width":1280,"height":800},"fromX":)" + number(from.first) + R"(,"fromY":)" +
                              number(from.second) + R"(,"toX":)" + number(to.first) + R"(,"toY":)" + number(to.second) + R"(,"eventFromX":)" +
                              number(from.first) + R"(,"eventFromY":)" + number(from.second) + R"(,"eventToX":)" + number(to.first) +
                              R"(,"eventToY":)" + number(to.second) + R"(,"durationMs":)" + number(durationMs);
        if (expectedPid) payload += R"(,"expectedTargetPid":)" + std::to_string(*expectedPid);
        return payload + "}";
    }

    // Keeps the order of the record. Lines of another form, such as "press 1 1", yield fewer than
    // two numbers for this pattern and are passed over.
    std::vector<std::pair<int, int>> dragPoints() const {
        std::vector<std::pair<int, int>> points;
        for (const auto& line : record.lines()) {
            int x = 0;
            int y = 0;
            if (std::sscanf(line.c_str(), "drag %d %d", &x, &y) == 2) points.emplace_back(x, y);
        }
        return points;
    }
};

TEST_F(DragServiceTest, theWindowSeesAPressAMotionWithTheButtonHeldThatEndsAtTheTargetAndARelease) {
    // From here to the target is 180 pixels right and 90 down. The sorting check at the end relies
    // on the path going right and down.
    std::pair from{origin.first + 40, origin.second + 40};
    std::pair to{origin.first + 220, origin.second + 130};
    JSONValue response = drag(from, to, fixture->pid());
    ASSERT_EQ(response["ok"], true) << response.dump();
    EXPECT_EQ(response["result"]["strategy"], "cg_event_drag");
    EXPECT_EQ(response["result"]["eventToX"], to.first);
    std::string releaseLine = "release at " + std::to_string(to.first) + " " + std::to_string(to.second);
    // The window writes its record in another process. The release is the gesture's last event, so
    // waiting for it comes before reading the lines.
    ASSERT_TRUE(record.eventuallyContains(releaseLine)) << ::testing::PrintToString(record.lines());
    // One copy for both searches: the iterators are compared below, which is valid only within the
    // same vector.
    auto lines = record.lines();
    auto press = std::find(lines.begin(), lines.end(), "press 1 1");
    auto release = std::find(lines.begin(), lines.end(), releaseLine);
    ASSERT_NE(press, lines.end());
    EXPECT_LT(press, release);
    auto points = dragPoints();
    // The server may merge motions the client has not read yet; the path
    // still moves away from the start and ends on the target.
    ASSERT_GE(points.size(), 2u);
    EXPECT_EQ(points.back(), to);
    // Pairs compare by x, then by y, so sorted points mean that x never goes back and that y does
    // not go back where x stays the same.
    EXPECT_TRUE(std::is_sorted(points.begin(), points.end())) << ::testing::PrintToString(points);
}

TEST_F(DragServiceTest, aDragOverAnotherProcessThanExpectedIsRefusedWithoutAnyEvent) {
    // The test's own process id, which is certainly not that of the window under the points.
    JSONValue refused = drag({origin.first + 40, origin.second + 40}, {origin.first + 220, origin.second + 130}, ::getpid());
    EXPECT_EQ(refused["error"]["code"], "target_intercepted") << refused.dump();
    std::string expected = "Click eventPoint was intercepted by pid=" + std::to_string(fixture->pid()) + ", expected pid=" + std::to_string(::getpid());
    // Only the beginning is compared, as the message may go on after the two process ids.
    EXPECT_TRUE(refused["error"]["message"].get<std::string>().starts_with(expected)) << refused.dump();
    EXPECT_EQ(countOf("press 1 1"), 0u);
    EXPECT_TRUE(dragPoints().empty());
}

// Stopped while it holds the button down, the service lets it go before it
// ends: XTest presses outlive the client that made them, and the next drag
// (of the next service, or of the person at the machine) would merge into it.
class DragStopTest : public DragServiceTest, public ::testing::WithParamInterface<int> {};

TEST_P(DragStopTest, aServiceStoppedInTheMiddleOfADragLeavesNoButtonOrKeyDown) {
    testing::HeldInput held;
    ASSERT_TRUE(held.buttonsDown().empty());
    testing::SocketClient client(socketPath);
    std::pair from{origin.first + 40, origin.second + 40};
    std::pair to{origin.first + 220, origin.second + 130};
    ASSERT_TRUE(client.sendFrame(R"({"kind":"drag_coordinate","requestId":"long","payload":)" + dragPayload(from, to, fixture->pid(), 2000) + "}"));
    ASSERT_TRUE(record.eventuallyContains("press 1 1")) << ::testing::PrintToString(record.lines());
    ASSERT_TRUE(testing::eventually([&] { return !dragPoints().empty(); }, [](bool moved) { return moved; }, std::chrono::seconds(10)));
    ASSERT_EQ(held.buttonsDown(), std::vector<int>{1}) << "the drag is under way";

    ASSERT_EQ(::kill(service->pid(), GetParam()), 0);
    auto outcome = service->waitForExit();
    auto buttons = held.buttonsDown();
    auto keys = held.keycodesDown();
    held.releaseAll();
    EXPECT_TRUE(buttons.empty()) << ::testing::PrintToString(buttons);
    EXPECT_TRUE(keys.empty()) << ::testing::PrintToString(keys);
    EXPECT_NE(outcome.standardError.find("stopped by signal " + std::to_string(GetParam()) + "; exiting"), std::string::npos) << outcome.standardError;
    EXPECT_FALSE(std::filesystem::exists(socketPath));
}

INSTANTIATE_TEST_SUITE_P(StopSignals, DragStopTest, ::testing::Values(SIGTERM, SIGINT));

// The first element, depth first, with the role and label.
std::optional<JSONValue> elementNamed(const JSONValue& elements, const std::string& role, const std::string& label) {
    // An element is tested before its children, and its children before its next sibling. A
    // missing label counts as empty, so an empty label also finds unlabelled elements. Role and
    // children must be present, since reading a const value cannot add them.
    for (const auto& element : elements) {
        if (element["role"] == role && element.value("label", "") == label) return element;
        if (auto found = elementNamed(element["children"], role, label)) return found;
    }
    return std::nullopt;
}

TEST_F(DragServiceTest, anElementDerivedDragStartsAtTheCentreOfTheObservedElement) {
    // Must come first: the state id, both element ids and the window signature sent with the drag
    // are taken from this answer.
    JSONValue observed = request("observe_app_state", R"({"targetPid":)" + std::to_string(fixture->pid()) + "}");
    ASSERT_EQ(observed["ok"], true) << observed.dump();
    const JSONValue& result = observed["result"];
    auto button = elementNamed(result["elements"], "AXButton", "Fixture Press");
    auto entry = elementNamed(result["elements"], "AXTextField", "");
    ASSERT_TRUE(button && entry) << result["elements"].dump();
    // Every coordinate is zero, so a start at the button's centre can come only from the element
    // ids. The state id, both element ids and the window signature go together.
    std::string payload = R"({"boundary":{"x":0,"y":0,"width":1280,"height":800},"fromX":0,"fromY":0,"toX":0,"toY":0,)"
                          R"("eventFromX":0,"eventFromY":0,"eventToX":0,"eventToY":0,"durationMs":90,"expectedTargetPid":)" +
                          std::to_string(fixture->pid()) + R"(,"stateId":")" + result["stateId"].get<std::string>() + R"(","sourceElementId":")" +
                          (*button)["elementId"].get<std::string>() + R"(","targetElementId":")" + (*entry)["elementId"].get<std::string>() +
                          R"(","expectedWindowSignature":")" + result["windowSignature"].get<std::string>() + R"("})";
    JSONValue response = request("drag_coordinate", payload);
    ASSERT_EQ(response["ok"], true) << response.dump();
    EXPECT_EQ(response["result"]["strategy"], "element_center_drag");
    const JSONValue& frame = (*button)["frame"];
    // The centre is the frame's origin plus half its size: x 100 and width 80 would give 140. The
    // frame is the one observed before the drag, so the window must stay where it was.
    EXPECT_EQ(response["result"]["eventFromX"], frame["x"].get<double>() + frame["width"].get<double>() * 0.5);
    EXPECT_EQ(response["result"]["eventFromY"], frame["y"].get<double>() + frame["height"].get<double>() * 0.5);
    EXPECT_TRUE(response["result"]["axElement"].get<std::string>().starts_with("source=pid=" + std::to_string(fixture->pid()) + "; role=AXButton"))
        << response.dump();
}

}  // namespace
}  // namespace velmo
