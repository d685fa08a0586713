// GTK 4 windows through the service binary on the headless desktop: GTK 4's
// bridge places elements relative to their window and names unnamed widgets
// after their class; observations must still give screen frames and labels.

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <regex>

#include "child_program.h"
#include "click_payload.h"
#include "command_output.h"
#include "input/input_fixture_record.h"
#include "protocol/json_text.h"
#include "service_process.h"
#include "socket_client.h"
#include "temporary_directory.h"

namespace velmo {
namespace {

using testing::ServiceProcess;

const std::string fixtureTitle = "Velmo GTK4 Fixture";
// Handed to the fixture application at start and later searched for in the observation and the
// service log. It must stay distinctive, so that a hit can only mean a leak.
const std::string secret = "gtk4-secret-Kq27";

// Searches depth first, testing an element before its children, and returns a copy of the first
// match. An empty label accepts any label, and a value that is not an array ends that branch with
// no result.
std::optional<JSONValue> elementWith(const JSONValue& elements, const std::string& role, const std::string& label = "") {
    if (!elements.is_array()) return std::nullopt;
    for (const auto& element : elements) {
        if (element["role"] == role && (label.empty() || element.value("label", "") == label)) return element;
        if (auto found = elementWith(element["children"], role, label)) return found;
    }
    return std::nullopt;
}

// The elements of a successful observation; none otherwise.
JSONValue elementsOf(const JSONValue& answer) {
    // A reply that is no object, or that reports failure, counts as having no elements, so a
    // polling loop just sees "not there yet" and tries again.
    if (!answer.is_object() || !answer.value("ok", false)) return JSONValue::array();
    return answer["result"]["elements"];
}

// Visits a parent before its children. A visitor that returns early skips only its own element;
// the subtree below is still walked.
void forEachElement(const JSONValue& elements, const std::function<void(const JSONValue&)>& visit) {
    if (!elements.is_array()) return;
    for (const auto& element : elements) {
        visit(element);
        forEachElement(element["children"], visit);
    }
}

// The window's client area on screen, as X11 says ("Absolute upper-left X:  440").
std::pair<double, double> xOrigin(const std::string& title) {
    // The title is placed between single quotes in a shell command, so it must not contain one.
    // When no window matches, the output lacks the expected lines and the function returns -1, -1.
    std::string info = testing::commandOutput("xwininfo -name '" + title + "' 2>/dev/null");
    std::smatch x, y;
    std::regex_search(info, x, std::regex("Absolute upper-left X:\\s+(-?\\d+)"));
    std::regex_search(info, y, std::regex("Absolute upper-left Y:\\s+(-?\\d+)"));
    if (x.empty() || y.empty()) return {-1, -1};
    return {std::stod(x[1]), std::stod(y[1])};
}

// Runs a GTK 4 application and the service side by side for each test. The latest observation is
// kept in last, and element() and aimedAt() read from it, so call observe() after anything that
// changes the window and before looking up or aiming at an element again.
class Gtk4DesktopTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs without a
        // display or a service.
        ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "run inside scripts/desktop-session";
        fixture = std::make_unique<testing::ChildProgram>(
            std::vector<std::string>{"/usr/bin/python3", std::string(VELMO_SOURCE_DIR) + "/tests/fixtures/gtk4_fixture_app.py", record.path(), secret});
        // The application reports through the record file. Waiting for its "shown" line means the
        // service starts when the window is already up.
        ASSERT_TRUE(record.eventuallyContains("shown"));
        socketPath = directory / "service.sock";
        service = std::make_unique<ServiceProcess>(VELMO_SERVICE_BINARY, ServiceProcess::Environment{{"VELMO_COMPUTER_USE_SOCK", socketPath}},
                                                   directory / "stderr.log");
        ASSERT_TRUE(testing::waitForSocket(socketPath));
        // The window can be on screen before its accessible elements can be read, so observation
        // is repeated until the button turns up. The final attempt stays in last and is what each
        // test starts from.
        testing::eventually([&] { return observe(); },
                            [](const JSONValue& observed) { return elementWith(elementsOf(observed), "AXButton", "Press Four").has_value(); });
    }

    JSONValue request(const std::string& kind, const JSONValue& payload) { return testing::requestOf(socketPath, kind, payload); }

    JSONValue observe() {
        // Text values are asked for explicitly, which gives the password test its point: the
        // password must stay hidden even from a client that wants values.
        last = request("observe_app_state", {{"targetPid", fixture->pid()}, {"includeTextValues", true}});
        return last;
    }

    // A missing element is recorded as a failure, but the test goes on with an empty object. The
    // printed observation is cut to 3000 characters.
    JSONValue element(const std::string& role, const std::string& label = "") {
        auto found = elementWith(last["result"]["elements"], role, label);
        EXPECT_TRUE(found) << role << " " << label << " in " << last.dump().substr(0, 3000);
        return found.value_or(JSONValue::object());
    }

    // The target is combined with the observation in last, so it should come from that same
    // observation.
    JSONValue aimedAt(const JSONValue& target) { return testing::aimedAtElement(last["result"], target, fixture->pid()); }

    // Declared first because record takes its path from it, and so destroyed last: the service and
    // the application are gone before the directory they write to.
    testing::TemporaryDirectory directory;
    testing::InputFixtureRecord record{directory / "record"};
    std::unique_ptr<testing::ChildProgram> fixture;
    std::string socketPath;
    std::unique_ptr<ServiceProcess> service;
    JSONValue last;
};

TEST_F(Gtk4DesktopTest, framesAreInScreenCoordinatesWhereTheWindowStandsAndFollowItWhenItMoves) {
    auto [originX, originY] = xOrigin(fixtureTitle);
    // This refers into last, which observe() overwrites, so it must not be used after the next
    // observation.
    const JSONValue& window = last["result"]["window"]["frame"];
    EXPECT_EQ(window["x"], originX);
    EXPECT_EQ(window["y"], originY);
    std::size_t framed = 0;
    // Frames relative to the window would fail here. With the window at x 440, a control 20 pixels
    // in must report 460; a report of 20 lies left of the window.
    forEachElement(last["result"]["elements"], [&](const JSONValue& item) {
        if (!item.contains("frame")) return;
        ++framed;
        const JSONValue& frame = item["frame"];
        EXPECT_GE(frame["x"].get<double>(), window["x"].get<double>()) << item.dump();
        EXPECT_GE(frame["y"].get<double>(), window["y"].get<double>()) << item.dump();
    });
    // Without this count the loop would also pass if no element had a frame at all.
    EXPECT_GE(framed, 5u);
    double buttonX = element("AXButton", "Press Four")["frame"]["x"].get<double>();
    double buttonY = element("AXButton", "Press Four")["frame"]["y"].get<double>();

    testing::runCommand("xdotool search --name '" + fixtureTitle + "' windowmove 300 200");
    // The move happens asynchronously, and a window manager may not place the window exactly where
    // asked. The test therefore waits for a change and reads the real position instead of assuming
    // 300, 200.
    testing::eventually([&] { return xOrigin(fixtureTitle); }, [&](const auto& moved) { return moved.first != originX || moved.second != originY; });
    auto [movedX, movedY] = xOrigin(fixtureTitle);
    // Had the window not moved sideways, the comparison of x positions below would prove nothing.
    ASSERT_NE(movedX, originX);
    observe();
    EXPECT_EQ(last["result"]["window"]["frame"]["x"], movedX);
    // The button must shift by exactly as much as its window: if that goes from 440 to 300, a
    // button at 460 must now be at 460 + (300 - 440) = 320.
    EXPECT_EQ(element("AXButton", "Press Four")["frame"]["x"].get<double>(), buttonX + (movedX - originX));
    EXPECT_EQ(element("AXButton", "Press Four")["frame"]["y"].get<double>(), buttonY + (movedY - originY));
}

// Three routes to the same button are tried in turn: a coordinate click, an element action and a
// real mouse click. The record keeps growing, so the later waits look for a running total of two
// and then three "clicked" lines. Replies alone are not trusted; the application itself has to
// report what reached it.
TEST_F(Gtk4DesktopTest, aClickAtTheObservedCentreAndTheElementActionsReachTheControls) {
    JSONValue clicked = request("click_coordinate", JSONValue::parse(testing::clickAtCentrePayload(element("AXButton", "Press Four"), fixture->pid())));
    ASSERT_EQ(clicked["ok"], true) << clicked.dump();
    EXPECT_TRUE(record.eventuallyContains("clicked"));

    observe();
    JSONValue pressed = request("click_element", aimedAt(element("AXButton", "Press Four")));
    ASSERT_EQ(pressed["ok"], true) << pressed.dump();
    EXPECT_TRUE(testing::eventually([&] { return record.lines(); }, [](const std::vector<std::string>& lines) {
        return std::count(lines.begin(), lines.end(), "clicked") == 2;
    }).size() >= 2);

    // A real click at the centre, after the hit test found the button there:
    // the frame is where the button is drawn.
    observe();
    JSONValue mouse = aimedAt(element("AXButton", "Press Four"));
    // These two fields ask for a real pointer click, and the strategy in the reply confirms that
    // this route was taken.
    mouse["executionMode"] = "foreground";
    mouse["activationStrategy"] = "element_mouse_click";
    JSONValue posted = request("click_element", mouse);
    ASSERT_EQ(posted["ok"], true) << posted.dump();
    EXPECT_EQ(posted["result"]["strategy"], "element_mouse_click");
    EXPECT_TRUE(testing::eventually([&] { return record.lines(); }, [](const std::vector<std::string>& lines) {
        return std::count(lines.begin(), lines.end(), "clicked") == 3;
    }).size() >= 3);

    observe();
    // Found by role alone. The password entry has the role AXSecureTextField, so it cannot be
    // picked by mistake.
    JSONValue fill = aimedAt(element("AXTextField"));
    fill["value"] = "typed into GTK 4";
    JSONValue set = request("set_element_value", fill);
    ASSERT_EQ(set["ok"], true) << set.dump();
    EXPECT_EQ(set["result"]["strategy"], "ax_set_value");
    EXPECT_TRUE(record.eventuallyContains("text typed into GTK 4"));
}

// GTK 4 answers GetText(0, -1) with nothing: an entry's text was read as
// empty, and every value set into one answered as not taking.
TEST_F(Gtk4DesktopTest, aValueSetIntoAnEntryIsReadBackAsVerifiedAndObservedAsItsValue) {
    JSONValue fill = aimedAt(element("AXTextField"));
    fill["value"] = "named in GTK 4";
    JSONValue set = request("set_element_value", fill);
    ASSERT_EQ(set["ok"], true) << set.dump();
    EXPECT_EQ(set["result"]["strategy"], "ax_set_value");
    EXPECT_EQ(set["result"]["verified"], true) << set.dump();
    EXPECT_EQ(set["result"]["delivery"], "delivered_verified") << set.dump();
    EXPECT_TRUE(record.eventuallyContains("text named in GTK 4"));
    observe();
    EXPECT_EQ(element("AXTextField").value("valueSummary", ""), "named in GTK 4") << element("AXTextField").dump();
}

// A dialog is a window of its own, which GTK 4 marks with no showing state;
// observed beside the main window it is a related window, and its entry
// takes a value by the dialog's own ids.
TEST_F(Gtk4DesktopTest, aDialogOfItsOwnIsARelatedWindowWhoseEntryTakesAValue) {
    JSONValue opened = request("click_element", aimedAt(element("AXButton", "Open Dialog")));
    ASSERT_EQ(opened["ok"], true) << opened.dump();
    ASSERT_TRUE(record.eventuallyContains("dialog"));
    JSONValue payload{{"targetPid", fixture->pid()}, {"windowTitle", fixtureTitle}, {"includeTextValues", true}, {"includeRelatedWindows", true}};
    for (bool overlays : {false, true}) {
        payload["openOverlays"] = overlays;
        JSONValue dialog;
        testing::eventually([&] { return request("observe_app_state", payload); },
                            [&](const JSONValue& answer) {
                                for (const auto& related : answer["result"]["relatedWindows"]) {
                                    if (related.value("title", "") == "Velmo GTK4 Dialog") dialog = related;
                                }
                                return dialog.is_object();
                            });
        ASSERT_TRUE(dialog.is_object()) << "open overlays " << overlays;
        EXPECT_EQ(dialog["kind"], "dialog");
        EXPECT_EQ(dialog["role"], "AXWindow");
        auto entry = elementWith(dialog["elements"], "AXTextField");
        ASSERT_TRUE(entry) << dialog.dump().substr(0, 2000);
        JSONValue fill = testing::aimedAtElement(dialog, *entry, fixture->pid());
        fill["value"] = overlays ? "second folder" : "first folder";
        JSONValue set = request("set_element_value", fill);
        ASSERT_EQ(set["ok"], true) << set.dump();
        EXPECT_EQ(set["result"]["verified"], true) << set.dump();
        EXPECT_TRUE(record.eventuallyContains("name " + fill["value"].get<std::string>()));
    }
}

TEST_F(Gtk4DesktopTest, classNamesAreNoLabelsContextMenuEntriesNoActionsAndThePasswordShowsNowhere) {
    forEachElement(last["result"]["elements"], [](const JSONValue& item) {
        EXPECT_FALSE(item.value("label", "").starts_with("Gtk")) << item.dump();
        for (const auto& action : item["actions"]) {
            std::string name = action.get<std::string>();
            EXPECT_FALSE(name.starts_with("clipboard.") || name.starts_with("selection.") || name.starts_with("link.") || name == "menu.popup") << name;
        }
    });
    // A label spelt as a type name is, GTK 4 names after its text.
    element("AXStaticText", "YouTube");
    EXPECT_EQ(element("AXSecureTextField").value("valueSummary", ""), "redacted");
    EXPECT_EQ(last.dump().find(secret), std::string::npos);
    std::ifstream log(directory / "stderr.log");
    std::string logged((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
    EXPECT_EQ(logged.find(secret), std::string::npos);
}

// Repeats the frame and label checks on an application not written for these tests. The fixture
// application is still running, and targetPid selects the calculator.
TEST_F(Gtk4DesktopTest, gnomeCalculatorObservesWithFramesAndLabels) {
    testing::ChildProgram calculator({"gnome-calculator"});
    JSONValue observed;
    // The assignment inside the lambda keeps the latest answer even when the wait runs out, so the
    // assertion below can print it.
    testing::eventually([&] { return observed = request("observe_app_state", {{"targetPid", calculator.pid()}}); },
                        [](const JSONValue& answer) { return elementWith(elementsOf(answer), "AXButton").has_value(); });
    ASSERT_EQ(observed["ok"], true) << observed.dump().substr(0, 2000);
    std::size_t framedButtons = 0;
    const JSONValue& window = observed["result"]["window"]["frame"];
    forEachElement(observed["result"]["elements"], [&](const JSONValue& item) {
        EXPECT_FALSE(item.value("label", "").starts_with("Gtk")) << item.dump();
        if (item["role"] != "AXButton" || !item.contains("frame")) return;
        ++framedButtons;
        EXPECT_GE(item["frame"]["x"].get<double>(), window["x"].get<double>());
        // The right edge is x plus width, so a button has to fit inside the window horizontally on
        // both sides.
        EXPECT_LE(item["frame"]["x"].get<double>() + item["frame"]["width"].get<double>(), window["x"].get<double>() + window["width"].get<double>());
    });
    // Requires that the bounds were really checked on at least ten buttons, so a nearly empty tree
    // cannot pass.
    EXPECT_GE(framedButtons, 10u) << observed.dump().substr(0, 2000);
}

}  // namespace
}  // namespace velmo
