// Element actions through the service binary on the headless desktop,
// against a GTK 3 window that records what reaches it, and the service's
// own test window.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <memory>
#include <tuple>

#include "child_program.h"
#include "click_payload.h"
#include "input/input_fixture_record.h"
#include "input/lock_holder.h"
#include "protocol/json_text.h"
#include "service_process.h"
#include "socket_client.h"
#include "temporary_directory.h"

namespace velmo {
namespace {

using testing::ServiceProcess;

// Searches depth first and returns a copy of the first match, so a parent wins over its
// descendants and an earlier sibling over a later one. A missing label counts as empty; role and
// children are read without a default, so the elements passed in must carry both.
std::optional<JSONValue> elementWith(const JSONValue& elements, const std::string& role, const std::string& label) {
    for (const auto& element : elements) {
        if (element["role"] == role && element.value("label", "") == label) return element;
        if (auto found = elementWith(element["children"], role, label)) return found;
    }
    return std::nullopt;
}

// A list row carries no label of its own: it is found by its text's.
std::optional<JSONValue> rowShowing(const JSONValue& elements, const std::string& text) {
    for (const auto& element : elements) {
        // The text may lie at any depth below the row. The row is tested before its children are
        // searched, so with nested rows the outer one is returned.
        if (element["role"] == "AXRow" && elementWith(element["children"], "AXStaticText", text)) return element;
        if (auto found = rowShowing(element["children"], text)) return found;
    }
    return std::nullopt;
}

// Runs the real service against a fixture process and judges an action twice: by the service's
// answer and by what the fixture wrote to its record. The tests share the member last, which
// observe() overwrites and find() and aimedAt() read, so those two speak of the most recent
// observation, not of the window as it is now. To act on an older observation a test must keep the
// payload and send it with request().
class ElementActionsServiceTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "run inside scripts/desktop-session";
        // The window has to be up before the service starts: the wait for "shown" keeps a slow
        // fixture start from looking like a service failure.
        fixture = std::make_unique<testing::ChildProgram>(std::vector<std::string>{VELMO_ELEMENT_FIXTURE, record.path()});
        ASSERT_TRUE(record.eventuallyContains("shown"));
        socketPath = directory / "service.sock";
        // The socket lies in this test's own temporary directory, and the service learns of it
        // through its environment, so a service already running on the machine is not the one
        // addressed.
        service = std::make_unique<ServiceProcess>(VELMO_SERVICE_BINARY, ServiceProcess::Environment{{"VELMO_COMPUTER_USE_SOCK", socketPath}},
                                                   directory / "stderr.log");
        ASSERT_TRUE(testing::waitForSocket(socketPath));
        // The bridge publishes the window a moment after it maps.
        testing::eventually([&] { return observe(); }, [](const JSONValue& found) { return found.value("ok", false); });
    }

    JSONValue request(const std::string& kind, const JSONValue& payload) { return testing::requestOf(socketPath, kind, payload); }

    // The answer is stored even when it is a failure, so a later find() then searches that failed
    // answer. With openOverlays set, the related windows are requested as well, which is how open
    // menus come to be listed.
    JSONValue observe(bool openOverlays = false) {
        last = request("observe_app_state", {{"targetPid", fixture->pid()}, {"windowTitle", "Velmo Element Fixture"}, {"includeTextValues", true},
                                             {"includeRelatedWindows", openOverlays}, {"openOverlays", openOverlays}});
        return last;
    }

    // A missing element marks the test as failed but does not stop it: the caller gets an empty
    // object and runs on. The dump is cut to 2000 characters to keep the failure readable.
    JSONValue find(const std::string& role, const std::string& label) {
        auto found = elementWith(last["result"]["elements"], role, label);
        EXPECT_TRUE(found) << role << " " << label << " not in " << last.dump().substr(0, 2000);
        return found.value_or(JSONValue::object());
    }

    // A payload for the element of the last observation (or of a surface in it).
    JSONValue aimedAt(const JSONValue& element, const JSONValue& surface = JSONValue()) {
        // An element of a menu has to be aimed at with that menu's surface, as the menu tests do.
        // Without a surface, the payload is built from the window observed last.
        return testing::aimedAtElement(surface.is_null() ? last["result"] : surface, element, fixture->pid());
    }

    // Observes afresh before aiming, so the payload matches the window just before the request.
    // Afterwards last still holds the state from before the action; a test that wants to see the
    // effect must observe again.
    JSONValue act(const std::string& kind, const std::string& role, const std::string& label, JSONValue more = JSONValue::object()) {
        observe();
        JSONValue payload = aimedAt(find(role, label));
        // Merged last, so a key in more replaces the one that aimedAt() filled in.
        payload.update(more);
        return request(kind, payload);
    }

    // Declared first because the record is built from its path. Members are destroyed in reverse
    // order, so the service and the fixture go before the directory in which their files lie.
    testing::TemporaryDirectory directory;
    testing::InputFixtureRecord record{directory / "record"};
    std::unique_ptr<testing::ChildProgram> fixture;
    std::string socketPath;
    std::unique_ptr<ServiceProcess> service;
    JSONValue last;
};

TEST_F(ElementActionsServiceTest, aButtonIsPressedInTheBackground) {
    JSONValue response = act("click_element", "AXButton", "Press Me");
    ASSERT_EQ(response["ok"], true) << response.dump();
    EXPECT_EQ(response["result"]["strategy"], "ax_press");
    // The service does not claim that the press took effect; the proof is the fixture's own
    // record, checked below.
    EXPECT_EQ(response["result"]["delivery"], "delivered_unverified");
    EXPECT_EQ(response["result"]["axElement"], "role=AXButton; label=Press Me");
    EXPECT_TRUE(record.eventuallyContains("button clicked"));
}

TEST_F(ElementActionsServiceTest, aTabAndAListRowAreSelectedThroughTheirContainer) {
    JSONValue tab = act("select_element", "AXRadioButton", "Second");
    ASSERT_EQ(tab["ok"], true) << tab.dump();
    EXPECT_EQ(tab["result"]["strategy"], "ax_press");
    // The record's number is one below the visible position: the tab "Second" is recorded as tab
    // 1, and further down "Row 3" as row 2.
    EXPECT_TRUE(record.eventuallyContains("tab 1"));
    // The new selection may reach the accessibility tree late, so the whole observe-and-select
    // round is repeated until the service finds the tab already selected. The check after it then
    // pins down that such a request delivers nothing.
    testing::eventually([&] { return act("select_element", "AXRadioButton", "Second"); },
                        [](const JSONValue& again) { return again["result"].value("strategy", "") == "ax_already_selected"; });
    EXPECT_EQ(act("select_element", "AXRadioButton", "Second")["result"]["delivery"], "not_delivered");

    observe();
    // act() cannot be used here, because it looks elements up by their own label and the row has
    // none.
    auto row = rowShowing(last["result"]["elements"], "Row 3");
    ASSERT_TRUE(row);
    JSONValue selected = request("select_element", aimedAt(*row));
    ASSERT_EQ(selected["ok"], true) << selected.dump();
    EXPECT_EQ(selected["result"]["strategy"], "ax_press");
    EXPECT_TRUE(record.eventuallyContains("row 2"));
}

TEST_F(ElementActionsServiceTest, valuesAreSetThroughTextAndNumbersAndReadBackInTheNextObservation) {
    // The text mixes ASCII, two-byte letters and a character outside the Basic Multilingual Plane,
    // which takes four bytes in UTF-8 and two units in UTF-16. A length counted in the wrong unit
    // would cut or garble it.
    JSONValue text = act("set_element_value", "AXTextField", "Name", {{"value", "Grüße 𝄞"}});
    ASSERT_EQ(text["ok"], true) << text.dump();
    EXPECT_EQ(text["result"]["strategy"], "ax_set_value");
    EXPECT_EQ(text["result"]["delivery"], "delivered_verified");
    EXPECT_TRUE(record.eventuallyContains("text Grüße 𝄞"));
    // The answer's delivery is the service's own verdict; a separate observation shows that the
    // value can be read back by a later request too.
    observe();
    EXPECT_EQ(find("AXTextField", "Name").value("valueSummary", ""), "Grüße 𝄞");

    // Numbers travel as strings in the request, here "42" for a spin button, and the strategy in
    // the answer shows that they took the numeric path instead of the text path.
    JSONValue spin = act("set_element_value", "AXIncrementor", "Count", {{"value", "42"}});
    ASSERT_EQ(spin["ok"], true) << spin.dump();
    EXPECT_EQ(spin["result"]["strategy"], "ax_set_numeric_value");
    EXPECT_EQ(spin["result"]["delivery"], "delivered_verified");
    EXPECT_TRUE(record.eventuallyContains("spin 42"));

    JSONValue scale = act("set_element_value", "AXSlider", "Level", {{"value", "30"}});
    ASSERT_EQ(scale["ok"], true) << scale.dump();
    EXPECT_EQ(scale["result"]["strategy"], "ax_set_numeric_value");
    EXPECT_TRUE(record.eventuallyContains("scale 30"));
    observe();
    EXPECT_EQ(find("AXSlider", "Level").value("valueSummary", ""), "30");
    // Sending the same 30 again must be recognised as already satisfied, under a strategy name of
    // its own.
    EXPECT_EQ(act("set_element_value", "AXSlider", "Level", {{"value", "30"}})["result"]["strategy"], "ax_value_already_set");
}

TEST_F(ElementActionsServiceTest, theKeyboardTypesIntoAComboBoxInForegroundModeOnly) {
    // No execution mode is given, and the request is refused. The next one differs in nothing but
    // the added foreground mode, so the mode alone explains the different outcome.
    JSONValue refused = act("set_element_value", "AXComboBox", "Combo", {{"value", "typed"}});
    EXPECT_EQ(refused["error"]["code"], "foreground_required") << refused.dump();
    JSONValue typed = act("set_element_value", "AXComboBox", "Combo", {{"value", "typed"}, {"executionMode", "foreground"}});
    ASSERT_EQ(typed["ok"], true) << typed.dump();
    EXPECT_EQ(typed["result"]["strategy"], "element_focus_keyboard_set_value");
    EXPECT_EQ(typed["result"]["delivery"], "delivered_verified");
    EXPECT_TRUE(record.eventuallyContains("combo typed"));
}

TEST_F(ElementActionsServiceTest, aScrollAreaScrollsDownAndUpByPagesWithoutInput) {
    // GTK keeps its rows' showing states from before a scroll, so the list's
    // own frame tells where the view stands.
    auto listTop = [&] { return find("AXList", "Items")["frame"]["y"].get<double>(); };
    observe();
    // The starting position is kept so that both scrolls can be checked as differences, whatever
    // the window's place on the screen.
    double top = listTop();
    // The horizontal bar is hidden, so the area scrolls only up and down.
    EXPECT_EQ(find("AXScrollArea", "Long list")["actions"], JSONValue({"scrollup", "scrolldown"}));
    JSONValue down = act("scroll_element", "AXScrollArea", "Long list", {{"direction", "down"}, {"pages", 2}});
    ASSERT_EQ(down["ok"], true) << down.dump();
    EXPECT_EQ(down["result"]["strategy"], "ax_scroll");
    // One page is 0.9 × 150 = 135 points, so two pages make 270.
    EXPECT_TRUE(record.eventuallyContains("scroll 270")) << "two pages of 90 % of the 150-point view";
    observe();
    // Scrolling down moves the list up under the viewport: a list whose top was at y = 100 is now
    // at y = -170.
    EXPECT_EQ(listTop(), top - 270);

    // The list inside the area's viewport offers the area's scrolling too,
    // though a list taller than the screen never lies inside a hot zone.
    EXPECT_EQ(find("AXList", "Items")["actions"], JSONValue({"scrollup", "scrolldown"}));
    // The direction is accepted in capitals too. Four pages ask for 4 × 135 = 540 points although
    // the view stands at 270, so the scroll has to stop at the top instead of failing or running
    // past it.
    JSONValue up = act("scroll_element", "AXScrollArea", "Long list", {{"direction", "UP"}, {"pages", 4}});
    ASSERT_EQ(up["ok"], true) << up.dump();
    EXPECT_TRUE(record.eventuallyContains("scroll 0"));
    observe();
    EXPECT_EQ(listTop(), top);
    // A line starting with "button" would mean that the scrolling had also set off something on a
    // button in the window.
    for (const auto& line : record.lines()) EXPECT_FALSE(line.starts_with("button")) << line;
}

TEST_F(ElementActionsServiceTest, menuBarAndContextMenuItemsAreObservedAndClicked) {
    JSONValue opened = act("click_element", "AXMenuBarItem", "File");
    ASSERT_EQ(opened["ok"], true) << opened.dump();
    JSONValue menu;
    // The menu appears some time after the press, so the window is observed until it is listed.
    // The predicate also has a side effect: it copies the matching surface into menu, which stays
    // null if the wait runs out.
    testing::eventually([&] { return observe(true); }, [&](const JSONValue& observed) {
        // An answer without related windows is read as an empty list, so an early or failed
        // observation merely leads to another round.
        for (const auto& surface : observed["result"].value("relatedWindows", JSONValue::array())) {
            if (surface.value("title", "") == "File" && surface["kind"] == "menu") menu = surface;
        }
        return !menu.is_null();
    });
    ASSERT_FALSE(menu.is_null()) << last.dump().substr(0, 3000);
    auto open = elementWith(menu["elements"], "AXMenuItem", "Open");
    ASSERT_TRUE(open) << menu.dump();
    // The item belongs to the menu's surface, not to the main window, so the payload is built from
    // the surface that contained it.
    JSONValue clicked = request("click_element", aimedAt(*open, menu));
    ASSERT_EQ(clicked["ok"], true) << clicked.dump();
    EXPECT_TRUE(record.eventuallyContains("menu Open"));

    observe();
    JSONValue area = find("AXStaticText", "Context area");
    // The helper returns the payload as text; it is parsed so that the button can be changed
    // before sending. A coordinate click is used because the context menu is opened with the right
    // mouse button, not by an element action.
    JSONValue right = JSONValue::parse(testing::clickAtCentrePayload(area, fixture->pid()));
    right["button"] = "right";
    ASSERT_EQ(request("click_coordinate", right)["ok"], true);
    // Waiting for the fixture to report the open menu separates a click that did not arrive from a
    // menu that is not observed.
    ASSERT_TRUE(record.eventuallyContains("context open"));
    JSONValue context;
    testing::eventually([&] { return observe(true); }, [&](const JSONValue& observed) {
        for (const auto& surface : observed["result"].value("relatedWindows", JSONValue::array())) {
            // Matched by the start of the title, whereas the File menu above is matched by its
            // whole title.
            if (surface.value("title", "").starts_with("context menu") && surface["kind"] == "menu") context = surface;
        }
        return !context.is_null();
    });
    ASSERT_FALSE(context.is_null()) << last.dump().substr(0, 3000);
    auto beta = elementWith(context["elements"], "AXMenuItem", "Beta");
    ASSERT_TRUE(beta) << context.dump();
    JSONValue chosen = request("click_element", aimedAt(*beta, context));
    ASSERT_EQ(chosen["ok"], true) << chosen.dump();
    EXPECT_TRUE(record.eventuallyContains("context Beta"));
}

TEST_F(ElementActionsServiceTest, anOpenPopoverMenuIsAnOpenMenuSurfaceWhoseItemsArePressed) {
    // Establishes the baseline: a closed popover must not be listed as a menu, otherwise finding
    // one later would prove nothing about opening it.
    observe(true);
    for (const auto& surface : last["result"].value("relatedWindows", JSONValue::array())) EXPECT_NE(surface["kind"], "menu") << "nothing is open yet";
    JSONValue opened = act("click_element", "AXCheckBox", "Options");
    ASSERT_EQ(opened["ok"], true) << opened.dump();
    JSONValue menu;
    testing::eventually([&] { return observe(true); }, [&](const JSONValue& observed) {
        for (const auto& surface : observed["result"].value("relatedWindows", JSONValue::array())) {
            // The popover is recognised by its content, a button "Zoom", not by a title.
            if (surface["kind"] == "menu" && elementWith(surface["elements"], "AXButton", "Zoom")) menu = surface;
        }
        return !menu.is_null();
    });
    ASSERT_FALSE(menu.is_null()) << last.dump().substr(0, 3000);
    EXPECT_EQ(menu["role"], "AXMenu");
    // The lookup can be dereferenced without a check: menu was stored only after the same search
    // had succeeded in it, and the assertion above stops the test when menu is null.
    JSONValue pressed = request("click_element", aimedAt(*elementWith(menu["elements"], "AXButton", "Zoom"), menu));
    ASSERT_EQ(pressed["ok"], true) << pressed.dump();
    EXPECT_TRUE(record.eventuallyContains("popover Zoom"));
}

// GTK 3 publishes a menu button's own menu (gedit's "Open" list) as the
// button's children, below the window's header or tool bar rather than
// beside the window.
TEST_F(ElementActionsServiceTest, aMenuButtonsOpenMenuIsAnOpenMenuSurfaceWhoseItemsArePressed) {
    observe(true);
    for (const auto& surface : last["result"].value("relatedWindows", JSONValue::array())) EXPECT_NE(surface["kind"], "menu") << "nothing is open yet";
    JSONValue opened = act("click_element", "AXCheckBox", "Recent");
    ASSERT_EQ(opened["ok"], true) << opened.dump();
    JSONValue menu;
    testing::eventually([&] { return observe(true); }, [&](const JSONValue& observed) {
        for (const auto& surface : observed["result"].value("relatedWindows", JSONValue::array())) {
            if (surface["kind"] == "menu" && elementWith(surface["elements"], "AXMenuItem", "Second file")) menu = surface;
        }
        return !menu.is_null();
    });
    ASSERT_FALSE(menu.is_null()) << last.dump().substr(0, 3000);
    JSONValue pressed = request("click_element", aimedAt(*elementWith(menu["elements"], "AXMenuItem", "Second file"), menu));
    ASSERT_EQ(pressed["ok"], true) << pressed.dump();
    EXPECT_TRUE(record.eventuallyContains("recent Second file"));
}

TEST_F(ElementActionsServiceTest, disabledControlsAreNeitherPressedNorSet) {
    observe();
    // The default is true, so an element that lacks the enabled field fails this check instead of
    // passing as disabled.
    EXPECT_EQ(find("AXButton", "Locked").value("enabled", true), false);
    // One refused action: kind, role and label go to act(), more holds the additional payload
    // keys, and message is compared in full.
    struct DisabledCase {
        std::string kind;
        std::string role;
        std::string label;
        JSONValue more;
        std::string message;
    };
    // A press with a failed outcome is reported as unknown, a failed write as failed. The last
    // case repeats the locked text field in foreground mode: permission to use the keyboard must
    // not turn the failure into typing.
    const std::vector<DisabledCase> cases{
        {"click_element", "AXButton", "Locked", JSONValue::object(), "AX press outcome is unknown (status=-25204); no mouse retry was sent."},
        {"set_element_value", "AXTextField", "Locked name", {{"value", "typed"}}, "AX set value failed with status=-25204."},
        {"set_element_value", "AXSlider", "Locked level", {{"value", "40"}}, "AX set value failed with status=-25204."},
        {"set_element_value", "AXTextField", "Locked name", {{"value", "typed"}, {"executionMode", "foreground"}},
         "AX set value failed with status=-25204."},
    };
    for (const auto& disabled : cases) {
        JSONValue answer = act(disabled.kind, disabled.role, disabled.label, disabled.more);
        EXPECT_EQ(answer["error"]["code"], "os_event_failed") << answer.dump();
        EXPECT_EQ(answer["error"]["message"], disabled.message) << answer.dump();
    }
    // The enabled twin still takes its value, so the record is being written.
    ASSERT_EQ(act("set_element_value", "AXTextField", "Name", {{"value", "after"}})["ok"], true);
    // Ordering matters here: once this later write is in the record, the check for "locked" below
    // is not merely made too early.
    ASSERT_TRUE(record.eventuallyContains("text after"));
    EXPECT_FALSE(record.contains("locked"));
}

// Processes that keep every core busy for as long as they live, and no
// longer than the test process nor a few minutes in any case.
class CpuHog {
public:
    // The child never leaves its loop, so it does not return from this constructor and runs no
    // test code. It inherits nothing that it needs to release, since it ends by a signal.
    explicit CpuHog(int processes) {
        for (int index = 0; index < processes; ++index) {
            pid_t pid = ::fork();
            if (pid == 0) {
                ::prctl(PR_SET_PDEATHSIG, SIGKILL);
                ::alarm(300);
                // Volatile makes each addition an observable access, so the compiler cannot drop
                // the loop's work.
                volatile unsigned long spin = 0;
                while (true) spin = spin + 1;
            }
            // A failed fork returns -1 and must stay out of the list: kill(-1, SIGKILL) in the
            // destructor would hit every process that the user may signal. The load is then simply
            // lower.
            if (pid > 0) pids_.push_back(pid);
        }
    }
    // Killing alone would leave zombies, so each child is also waited for.
    ~CpuHog() {
        for (pid_t pid : pids_) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
    }
    // A copy would hold the same process numbers and signal them a second time, when they may
    // already belong to other processes.
    CpuHog(const CpuHog&) = delete;
    CpuHog& operator=(const CpuHog&) = delete;

private:
    std::vector<pid_t> pids_;
};

// On a machine twice as busy as its cores the fixture answers late; its
// window is still there, and an action on it either succeeds or fails as a
// call that could not complete, never as a window or element that has gone.
TEST_F(ElementActionsServiceTest, aBusyMachineMakesTheWindowSlowNeverGone) {
    // Created after SetUp() has finished, so the fixture and the service start without this load,
    // and destroyed when the test body ends.
    CpuHog hog(4);
    int succeeded = 0;
    for (int round = 0; round < 12; ++round) {
        // Presses and writes alternate. The text carries the round number, "busy 0" to "busy 11",
        // so that a write differs from the one before and cannot be answered as already set.
        for (const auto& [kind, role, label, more] : {std::tuple{"click_element", "AXButton", "Press Me", JSONValue::object()},
                                                      std::tuple{"set_element_value", "AXTextField", "Name", JSONValue{{"value", "busy " + std::to_string(round)}}}}) {
            JSONValue response = act(kind, role, label, more);
            succeeded += response.value("ok", false);
            // A successful answer has no error and yields an empty code, which passes. Other
            // failures are tolerated; just the claim that the element is stale is not.
            EXPECT_NE(response.value("error", JSONValue::object()).value("code", ""), "stale_element") << kind << " " << response.dump();
        }
    }
    // At least one of the 24 actions must succeed, otherwise a service that refused everything
    // would pass.
    EXPECT_GT(succeeded, 0);
}

TEST_F(ElementActionsServiceTest, refusalsLeaveTheWindowUntouched) {
    observe();
    // Kept through the whole test as a payload from the first observation. The cases below copy
    // and alter it, and the last one sends it unchanged once it is out of date.
    JSONValue pressMe = aimedAt(find("AXButton", "Press Me"));

    JSONValue outside = pressMe;
    outside["boundary"] = {{"x", 0}, {"y", 0}, {"width", 10}, {"height", 10}};
    JSONValue refused = request("click_element", outside);
    EXPECT_EQ(refused["error"]["message"], "Element frame is outside the confirmed Computer Use hot zone.") << refused.dump();

    {
        // Another holder owns the foreground input lock, whose path contains the effective user
        // id. The block limits its lifetime, so the foreground clicks further down are not turned
        // away as busy.
        testing::LockHolder other(std::string("/tmp/com.velmo.computer-use-") + std::to_string(::geteuid()) + "/foreground-input.lock");
        JSONValue mouse = pressMe;
        mouse["executionMode"] = "foreground";
        mouse["activationStrategy"] = "element_mouse_click";
        JSONValue busy = request("click_element", mouse);
        EXPECT_EQ(busy["error"]["code"], "foreground_input_busy") << busy.dump();
    }

    JSONValue cover = act("click_element", "AXButton", "Cover");
    ASSERT_EQ(cover["ok"], true);
    ASSERT_TRUE(record.eventuallyContains("covered"));
    JSONValue covered = pressMe;
    // The ids come from the observation that act() made just before it pressed "Cover". They are
    // refreshed so that the request is judged by what lies over the button, not by the age of the
    // first observation.
    covered["stateId"] = last["result"]["stateId"];
    covered["elementId"] = find("AXButton", "Press Me")["elementId"];
    covered["executionMode"] = "foreground";
    covered["activationStrategy"] = "element_mouse_click";
    JSONValue intercepted;
    // The cover may be recorded before it is found at the button's position, so the click is
    // repeated until it is intercepted. The lambda also keeps the latest answer for the message
    // check.
    testing::eventually([&] { return intercepted = request("click_element", covered); },
                        [](const JSONValue& answer) { return answer["error"].value("code", "") == "target_intercepted"; });
    EXPECT_EQ(intercepted["error"]["message"], "A different control covers the observed AX element; no global input was sent.") << intercepted.dump();

    JSONValue retitle = act("click_element", "AXButton", "Retitle");
    ASSERT_EQ(retitle["ok"], true);
    ASSERT_TRUE(record.eventuallyContains("retitled"));
    // The window's title has changed since pressMe was built, so the unchanged payload must be
    // refused although the button itself is still there.
    JSONValue stale = request("click_element", pressMe);
    EXPECT_EQ(stale["error"]["message"], "Target state changed before element action.") << stale.dump();

    // Covers the whole test at once, including the repeated clicks on the covered button: none may
    // have reached it.
    EXPECT_FALSE(record.contains("button clicked"));
}

TEST_F(ElementActionsServiceTest, anotherProcesssPopupOverTheElementInterceptsAForegroundClick) {
    observe();
    JSONValue pressMe = find("AXButton", "Press Me");
    const JSONValue& frame = pressMe["frame"];
    // The popup takes whole coordinates, so the centre is cut to integers; the popup's size leaves
    // ample room for the lost fraction.
    int centreX = static_cast<int>(frame["x"].get<double>() + frame["width"].get<double>() / 2);
    int centreY = static_cast<int>(frame["y"].get<double>() + frame["height"].get<double>() / 2);
    testing::InputFixtureRecord popupRecord{directory / "popup-record"};
    // The popup is 40 by 20 and starts 20 left of and 10 above the centre. For a centre at (200,
    // 100) it spans x 180 to 220 and y 90 to 110, so the click point lies in its middle.
    testing::ChildProgram popup({"/usr/bin/python3", std::string(VELMO_SOURCE_DIR) + "/tests/fixtures/popup_fixture_app.py", popupRecord.path(),
                                 std::to_string(centreX - 20), std::to_string(centreY - 10), "40", "20"});
    ASSERT_TRUE(popupRecord.eventuallyContains("shown"));

    // Built from the observation made before the popup appeared. The popup belongs to another
    // process, so the refusal has to come from looking at what lies under the click point.
    JSONValue payload = aimedAt(pressMe);
    payload["executionMode"] = "foreground";
    payload["activationStrategy"] = "element_mouse_click";
    JSONValue refused = request("click_element", payload);
    EXPECT_EQ(refused["error"]["code"], "target_intercepted") << refused.dump();
    EXPECT_FALSE(popupRecord.contains("press 1")) << "the refused click reached the popup";
    EXPECT_FALSE(record.contains("button clicked"));
}

}  // namespace
}  // namespace velmo

namespace velmo {
namespace {

// Searches the whole tree by prefix, for labels whose beginning alone is known to the test, such
// as the harness's button count.
bool anyLabelStartsWith(const JSONValue& elements, const std::string& prefix) {
    for (const auto& element : elements) {
        if (element.value("label", "").starts_with(prefix) || anyLabelStartsWith(element["children"], prefix)) return true;
    }
    return false;
}

TEST_F(ElementActionsServiceTest, theServicesOwnTestWindowIsPressedAndFilledOnItsMainThread) {
    ASSERT_EQ(request("open_gui_harness", JSONValue::object())["ok"], true);
    // Aims at the service's own process instead of the fixture, but stores the answer in last, so
    // that find() and aimedAt() work on the harness window.
    auto observeHarness = [&] {
        last = request("observe_app_state", {{"targetPid", service->pid()}, {"windowTitle", "Velmo Computer Use Harness"}, {"includeTextValues", true}});
        return last;
    };
    testing::eventually(observeHarness, [](const JSONValue& observed) { return observed.value("ok", false); });
    JSONValue button = aimedAt(find("AXButton", "Press harness button"));
    // aimedAt() passes the fixture's process id, so the expected process has to be replaced by the
    // service's own.
    button["expectedTargetPid"] = service->pid();
    JSONValue background = request("click_element", button);
    EXPECT_EQ(background["error"]["message"], "This control requires explicit foreground input. No app was activated or global event sent.")
        << background.dump();
    // The same payload is sent again with nothing but the mode added, which also shows that the
    // refusal left the observation valid.
    button["executionMode"] = "foreground";
    JSONValue pressed = request("click_element", button);
    ASSERT_EQ(pressed["ok"], true) << pressed.dump();
    EXPECT_EQ(pressed["result"]["strategy"], "native_harness_click");
    EXPECT_TRUE(testing::eventually(observeHarness, [](const JSONValue& observed) {
        return anyLabelStartsWith(observed["result"]["elements"], "button count 1");
    })["ok"] == true);

    // The press changed the window's content, so the text field is aimed at from a fresh
    // observation.
    observeHarness();
    JSONValue field = aimedAt(find("AXTextField", "Harness Text Input"));
    field["expectedTargetPid"] = service->pid();
    field["value"] = "set by element";
    // No execution mode is set: unlike the button, the harness's field takes its value without
    // foreground input.
    JSONValue set = request("set_element_value", field);
    ASSERT_EQ(set["ok"], true) << set.dump();
    EXPECT_EQ(set["result"]["strategy"], "native_harness_set_value");
    // The predicate ignores its argument because the observation has just been stored in last,
    // where find() looks.
    testing::eventually(observeHarness, [&](const JSONValue&) { return find("AXTextField", "Harness Text Input").value("valueSummary", "") == "set by element"; });
    EXPECT_EQ(find("AXTextField", "Harness Text Input").value("valueSummary", ""), "set by element");
}

}  // namespace
}  // namespace velmo

namespace velmo {
namespace {

// Like elementWith(), but for an element whose label the test does not know; the first one in
// depth-first order is returned.
std::optional<JSONValue> firstWithRole(const JSONValue& elements, const std::string& role) {
    for (const auto& element : elements) {
        if (element["role"] == role) return element;
        if (auto found = firstWithRole(element["children"], role)) return found;
    }
    return std::nullopt;
}

TEST_F(ElementActionsServiceTest, geditsTextViewTakesItsTextThroughEditableText) {
    // Standalone mode keeps gedit from handing the window to an instance that is already running,
    // so the child's process id is the one that owns the window.
    testing::ChildProgram gedit({"gedit", "--new-window", "--standalone"});
    auto observeGedit = [&] {
        last = request("observe_app_state", {{"targetPid", gedit.pid()}, {"includeTextValues", true}});
        return last;
    };
    // A successful observation is not enough: the window can be listed before its text view is in
    // the tree, so both are awaited.
    testing::eventually(observeGedit, [](const JSONValue& observed) {
        return observed.value("ok", false) && firstWithRole(observed["result"]["elements"], "AXTextArea").has_value();
    });
    auto view = firstWithRole(last["result"]["elements"], "AXTextArea");
    ASSERT_TRUE(view) << last.dump().substr(0, 2000);
    JSONValue payload = aimedAt(*view);
    // Replaces the fixture's process id, which aimedAt() passes, by gedit's.
    payload["expectedTargetPid"] = gedit.pid();
    payload["value"] = "Written by an element action";
    JSONValue set = request("set_element_value", payload);
    ASSERT_EQ(set["ok"], true) << set.dump();
    EXPECT_EQ(set["result"]["strategy"], "ax_set_value");
    EXPECT_EQ(set["result"]["delivery"], "delivered_verified");
    observeGedit();
    // An absent view gives an empty object and thus an empty summary, so the comparison fails
    // cleanly instead of dereferencing nothing.
    EXPECT_EQ(firstWithRole(last["result"]["elements"], "AXTextArea").value_or(JSONValue::object()).value("valueSummary", ""), "Written by an element action");
}

}  // namespace
}  // namespace velmo
