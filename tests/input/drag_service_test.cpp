// drag_coordinate from the real service binary, over its socket, against a
// GTK window of our own on the headless desktop.

#include "input/input_service_fixture.h"

namespace velmo {
namespace {

class DragServiceTest : public testing::InputServiceTest {
protected:
    JSONValue drag(std::pair<int, int> from, std::pair<int, int> to, std::optional<pid_t> expectedPid) {
        auto number = [](int value) { return std::to_string(value); };
        std::string payload = R"({"boundary":{"x":0,"y":0,"width":1280,"height":800},"fromX":)" + number(from.first) + R"(,"fromY":)" +
                              number(from.second) + R"(,"toX":)" + number(to.first) + R"(,"toY":)" + number(to.second) + R"(,"eventFromX":)" +
                              number(from.first) + R"(,"eventFromY":)" + number(from.second) + R"(,"eventToX":)" + number(to.first) +
                              R"(,"eventToY":)" + number(to.second) + R"(,"durationMs":180)";
        if (expectedPid) payload += R"(,"expectedTargetPid":)" + std::to_string(*expectedPid);
        return request("drag_coordinate", payload + "}");
    }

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
    std::pair from{origin.first + 40, origin.second + 40};
    std::pair to{origin.first + 220, origin.second + 130};
    JSONValue response = drag(from, to, fixture->pid());
    ASSERT_EQ(response["ok"], true) << response.dump();
    EXPECT_EQ(response["result"]["strategy"], "cg_event_drag");
    EXPECT_EQ(response["result"]["eventToX"], to.first);
    std::string releaseLine = "release at " + std::to_string(to.first) + " " + std::to_string(to.second);
    ASSERT_TRUE(record.eventuallyContains(releaseLine)) << ::testing::PrintToString(record.lines());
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
    EXPECT_TRUE(std::is_sorted(points.begin(), points.end())) << ::testing::PrintToString(points);
}

TEST_F(DragServiceTest, aDragOverAnotherProcessThanExpectedIsRefusedWithoutAnyEvent) {
    JSONValue refused = drag({origin.first + 40, origin.second + 40}, {origin.first + 220, origin.second + 130}, ::getpid());
    EXPECT_EQ(refused["error"]["code"], "target_intercepted") << refused.dump();
    std::string expected = "Click eventPoint was intercepted by pid=" + std::to_string(fixture->pid()) + ", expected pid=" + std::to_string(::getpid());
    EXPECT_TRUE(refused["error"]["message"].get<std::string>().starts_with(expected)) << refused.dump();
    EXPECT_EQ(countOf("press 1 1"), 0u);
    EXPECT_TRUE(dragPoints().empty());
}

}  // namespace
}  // namespace velmo
