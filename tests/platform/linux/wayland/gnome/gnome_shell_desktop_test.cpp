// Native GTK 3 and GTK 4 windows on GNOME Shell's headless Wayland desktop
// (scripts/desktop-session --gnome-wayland): what the shell extension says
// of them, and the service's observation frames checked against the shell's
// own window rectangles.

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <memory>
#include <sstream>
#include <thread>
#include <tuple>

#include "child_program.h"
#include "click_payload.h"
#include "command_output.h"
#include "platform/linux/glib/handles.h"
#include "platform/linux/recognition/text_engine.h"
#include "platform/linux/wayland/gnome/capture/screen_cast_capture.h"
#include "input/input_fixture_record.h"
#include "platform/linux/wayland/gnome/shell/shell_window.h"
#include "platform/linux/wayland/gnome/shell/shell_windows.h"
#include "protocol/json_text.h"
#include "service_process.h"
#include "socket_client.h"
#include "temporary_directory.h"

namespace velmo::linux_desktop {
namespace {

using velmo::testing::ChildProgram;
using velmo::testing::ServiceProcess;

const std::string gtk3Title = "Velmo Fixture Main";
const std::string gtk3PaletteTitle = "Format Palette";
const std::string gtk4Title = "Velmo GTK4 Fixture";

std::optional<ShellWindow> windowTitled(const std::vector<ShellWindow>& windows, const std::string& title) {
    for (const auto& window : windows) {
        if (window.title == title) return window;
    }
    return std::nullopt;
}

// The list as a line of the failure message: title, focus, owner.
std::string described(const std::vector<ShellWindow>& bottomFirst) {
    std::string text;
    for (const auto& window : bottomFirst) {
        text += "[" + window.title + " id " + std::to_string(window.id) + (window.focus ? " focused" : "") +
                (window.transientFor ? " of " + std::to_string(window.transientFor) : "") + "] ";
    }
    return text;
}

bool inside(const Rect& inner, const Rect& outer) {
    return inner.origin.x >= outer.origin.x && inner.origin.y >= outer.origin.y &&
           inner.origin.x + inner.size.width <= outer.origin.x + outer.size.width &&
           inner.origin.y + inner.size.height <= outer.origin.y + outer.size.height;
}

Rect rectOf(const JSONValue& frame) {
    return {{frame["x"].get<double>(), frame["y"].get<double>()}, {frame["width"].get<double>(), frame["height"].get<double>()}};
}

Point centreOf(const Rect& rect) { return {rect.origin.x + rect.size.width / 2, rect.origin.y + rect.size.height / 2}; }

void forEachElement(const JSONValue& elements, const std::function<void(const JSONValue&)>& visit) {
    if (!elements.is_array()) return;
    for (const auto& element : elements) {
        visit(element);
        forEachElement(element["children"], visit);
    }
}

std::optional<JSONValue> elementWith(const JSONValue& elements, const std::string& role, const std::string& label) {
    std::optional<JSONValue> found;
    forEachElement(elements, [&](const JSONValue& element) {
        if (!found && element["role"] == role && element.value("label", "") == label) found = element;
    });
    return found;
}

// One desktop for the suite: the fixtures start once, as a person's
// applications would already run.
class GnomeShellDesktopTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        const char* display = std::getenv("WAYLAND_DISPLAY");
        if (!display || !*display) return;
        shell = std::make_unique<GnomeShellWindows>();
        directory = std::make_unique<velmo::testing::TemporaryDirectory>();
        record = std::make_unique<velmo::testing::InputFixtureRecord>(*directory / "record");
        gtk3 = std::make_unique<ChildProgram>(std::vector<std::string>{VELMO_GTK_FIXTURE, "wayland-secret"});
        gtk4 = std::make_unique<ChildProgram>(std::vector<std::string>{
            "/usr/bin/python3", std::string(VELMO_SOURCE_DIR) + "/tests/fixtures/gtk4_fixture_app.py", record->path(), "gtk4-secret"});
        velmo::testing::eventually([] { return shell->windows().value_or(std::vector<ShellWindow>{}); }, [](const std::vector<ShellWindow>& windows) {
            // A window is listed as soon as it maps, before its first frame
            // is placed and before the shell shows it.
            auto placed = [&](const std::string& title) {
                auto found = windowTitled(windows, title);
                return found && found->frame.size.width > 0 && found->showing;
            };
            return placed(gtk3Title) && placed(gtk3PaletteTitle) && placed(gtk4Title);
        });
    }

    static void TearDownTestSuite() {
        service.reset();
        gtk4.reset();
        gtk3.reset();
        record.reset();
        directory.reset();
        shell.reset();
    }

    void SetUp() override {
        if (!shell) GTEST_SKIP() << "needs GNOME Shell's Wayland desktop: run inside scripts/desktop-session --gnome-wayland";
    }

    static std::vector<ShellWindow> windows() {
        auto listed = shell->windows();
        EXPECT_TRUE(listed) << "the extension does not answer";
        return listed.value_or(std::vector<ShellWindow>{});
    }

    static ShellWindow window(const std::string& title) {
        auto found = windowTitled(windows(), title);
        EXPECT_TRUE(found) << title;
        return found.value_or(ShellWindow{});
    }

    // The service, started once it is first needed, on this desktop's environment.
    static std::string serviceSocket() {
        std::string socket = *directory / "service.sock";
        if (!service) {
            service = std::make_unique<ServiceProcess>(VELMO_SERVICE_BINARY, ServiceProcess::Environment{{"VELMO_COMPUTER_USE_SOCK", socket}},
                                                       *directory / "service.log");
            EXPECT_TRUE(velmo::testing::waitForSocket(socket));
        }
        return socket;
    }

    static JSONValue observe(pid_t pid, const std::string& expectedLabel) {
        return velmo::testing::eventually(
            [&] { return velmo::testing::requestOf(serviceSocket(), "observe_app_state", {{"targetPid", pid}}); },
            [&](const JSONValue& answer) {
                return answer.value("ok", false) && elementWith(answer["result"]["elements"], "AXButton", expectedLabel).has_value();
            });
    }

    static std::string serviceLog() {
        std::ifstream log(*directory / "service.log");
        std::stringstream text;
        text << log.rdbuf();
        return text.str();
    }

public:
    // What a helper outside the suite needs of its desktop.
    struct Desktop {
        GnomeShellWindows& shell;
        std::string socket;
    };

protected:
    static inline std::unique_ptr<GnomeShellWindows> shell;
    static inline std::unique_ptr<velmo::testing::TemporaryDirectory> directory;
    static inline std::unique_ptr<velmo::testing::InputFixtureRecord> record;
    static inline std::unique_ptr<ChildProgram> gtk3;
    static inline std::unique_ptr<ChildProgram> gtk4;
    static inline std::unique_ptr<ServiceProcess> service;
};

TEST_F(GnomeShellDesktopTest, listsTheNativeWindowsWithTheirProcessesRectanglesAndOwners) {
    auto main = window(gtk3Title);
    auto palette = window(gtk3PaletteTitle);
    auto gtk4Window = window(gtk4Title);
    EXPECT_EQ(main.pid, gtk3->pid());
    EXPECT_EQ(palette.pid, gtk3->pid());
    EXPECT_EQ(gtk4Window.pid, gtk4->pid());
    for (const auto& shown : {main, palette, gtk4Window}) {
        EXPECT_EQ(shown.client, "wayland") << shown.title;
        EXPECT_TRUE(shown.showing) << shown.title;
        EXPECT_NE(shown.id, 0u) << shown.title;
        EXPECT_GT(shown.frame.size.width, 0) << shown.title;
        // Client-side shadows lie outside the frame, inside the surface.
        EXPECT_TRUE(inside(shown.frame, shown.buffer)) << shown.title;
    }
    EXPECT_EQ(main.type, "normal");
    EXPECT_EQ(palette.transientFor, main.id);
    EXPECT_EQ(main.transientFor, 0u);
    auto listed = windows();
    EXPECT_EQ(std::count_if(listed.begin(), listed.end(), [](const ShellWindow& w) { return w.focus; }), 1) << described(listed);
}

// Whether the window has the focus and stands above every window but its
// own popups and dialogs, which the shell keeps above it.
bool onTopWithFocus(const std::vector<ShellWindow>& bottomFirst, std::uint64_t id) {
    auto target = std::find_if(bottomFirst.begin(), bottomFirst.end(), [&](const ShellWindow& w) { return w.id == id; });
    if (target == bottomFirst.end() || !target->focus) return false;
    return std::all_of(target + 1, bottomFirst.end(), [&](const ShellWindow& above) { return above.transientFor == id; });
}

TEST_F(GnomeShellDesktopTest, activatingAWindowPutsItOnTopWithTheFocusAndTheShellFindsItAtItsCentre) {
    for (const auto& title : {gtk3Title, gtk4Title, gtk3Title}) {
        auto target = window(title);
        ASSERT_TRUE(shell->activate(target.id)) << title;
        auto activated = velmo::testing::eventually([] { return windows(); },
                                                    [&](const std::vector<ShellWindow>& listed) { return onTopWithFocus(listed, target.id); });
        EXPECT_TRUE(onTopWithFocus(activated, target.id)) << title << " " << target.id << ": " << described(activated);
        Point centre = centreOf(target.frame);
        auto pick = shell->windowAt(static_cast<int>(centre.x), static_cast<int>(centre.y));
        ASSERT_TRUE(pick);
        EXPECT_EQ(pick->kind, ShellPick::Kind::window);
        EXPECT_EQ(pick->window, target.id) << title;
    }
    EXPECT_FALSE(shell->activate(1)) << "no window has id 1";
    // The top bar is the shell's own.
    auto bar = shell->windowAt(640, 5);
    ASSERT_TRUE(bar);
    EXPECT_EQ(bar->kind, ShellPick::Kind::shell);
    EXPECT_TRUE(shell->pointer());
}

// The pictures come from Mutter's screen-cast stream: a picture of a window
// brought to the front is that window, its text legible where the shell
// shows it, and a region off the screen gives no picture.
TEST_F(GnomeShellDesktopTest, theScreenCastPictureShowsEachWindowWhereTheShellShowsIt) {
    ScreenCastCapture capture;
    auto screen = capture.screenSize();
    ASSERT_TRUE(screen) << "no frame from the screen-cast stream";
    EXPECT_EQ(*screen, (Size{1280, 800}));
    auto engine = makeTesseractTextEngine();
    for (const auto& [title, label] : {std::pair{gtk3Title, std::string("Fixture OK")}, std::pair{gtk4Title, std::string("Press Four")}}) {
        auto shown = window(title);
        ASSERT_TRUE(shell->activate(shown.id)) << title;
        std::string read;
        auto picture = velmo::testing::eventually(
            [&] { return capture.capturePng(shown.frame, 1.0); },
            [&](const std::optional<CapturedImage>& image) {
                if (!image) return false;
                auto decoded = engine->decodeImage(image->png);
                if (!decoded) return false;
                read.clear();
                for (const auto& line : engine->recognize(*decoded, RecognitionLevel::accurate, {"en-US"}).lines) read += line.text + " | ";
                return read.find(label) != std::string::npos;
            });
        ASSERT_TRUE(picture) << title;
        EXPECT_EQ(picture->area, shown.frame) << title;
        EXPECT_EQ(picture->width, static_cast<std::int64_t>(shown.frame.size.width)) << title;
        EXPECT_NE(read.find(label), std::string::npos) << title << " read: " << read;
    }
    auto halved = capture.capturePng(std::nullopt, 0.5);
    ASSERT_TRUE(halved);
    EXPECT_EQ(halved->width, 640);
    EXPECT_EQ(halved->height, 400);
    EXPECT_FALSE(capture.capturePng(Rect{{2000, 2000}, {10, 10}}, 1.0));
}

// The MCP server takes the session's capture: on Wayland its screenshot
// tool answers with the screen-cast stream's picture of the whole screen.
TEST_F(GnomeShellDesktopTest, theMcpServersScreenshotToolAnswersWithThePictureOfTheScreen) {
    std::string requests =
        R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2025-03-26","capabilities":{},"clientInfo":{"name":"test","version":"1"}}})"
        "\n"
        R"({"jsonrpc":"2.0","method":"notifications/initialized"})"
        "\n"
        R"({"jsonrpc":"2.0","id":2,"method":"tools/call","params":{"name":"screenshot","arguments":{}}})"
        "\n";
    std::ofstream(*directory / "mcp-requests") << requests;
    // The server answers every request it read before standing down at the end of its input.
    std::string answers = velmo::testing::commandOutput("VELMO_COMPUTER_USE_SOCK=" + serviceSocket() + " timeout 20 " + std::string(VELMO_MCP_BINARY) +
                                                        " < " + std::string(*directory / "mcp-requests") + " 2>/dev/null");
    std::optional<JSONValue> answer;
    std::istringstream lines(answers);
    for (std::string line; std::getline(lines, line);) {
        auto parsed = JSONValue::parse(line, nullptr, false);
        if (!parsed.is_discarded() && parsed.value("id", 0) == 2) answer = parsed;
    }
    ASSERT_TRUE(answer) << answers.substr(0, 2000);
    EXPECT_NE((*answer)["result"].value("isError", false), true) << answer->dump().substr(0, 2000);
    bool image = false;
    std::string texts;
    for (const auto& content : (*answer)["result"].value("content", JSONValue::array())) {
        image = image || (content.value("type", "") == "image" && !content.value("data", "").empty());
        texts += content.value("text", "");
    }
    EXPECT_TRUE(image) << answer->dump().substr(0, 2000);
    EXPECT_NE(texts.find("1280x800"), std::string::npos) << texts;
}

// The desktop's summary names the application of the window the shell has
// focused, with that window's frame, and the service says pictures of the
// screen can be had (Mutter's screen-cast stream asks no permission).
TEST_F(GnomeShellDesktopTest, theDesktopSummaryNamesTheFocusedWindowAndPicturesAreAllowed) {
    auto shown = window(gtk4Title);
    ASSERT_TRUE(shell->activate(shown.id));
    velmo::testing::eventually([] { return windows(); }, [&](const std::vector<ShellWindow>& listed) { return onTopWithFocus(listed, shown.id); });
    JSONValue summary = velmo::testing::requestOf(serviceSocket(), "observe_desktop_context_summary", JSONValue::object());
    ASSERT_EQ(summary.value("ok", false), true) << summary.dump();
    EXPECT_EQ(summary["result"].value("foregroundPid", 0), gtk4->pid()) << summary.dump();
    EXPECT_EQ(summary["result"].value("foregroundWindowTitle", ""), gtk4Title) << summary.dump();
    ASSERT_TRUE(summary["result"].contains("foregroundWindowFrame")) << summary.dump();
    EXPECT_TRUE(inside(rectOf(summary["result"]["foregroundWindowFrame"]), shown.buffer)) << summary.dump();
    JSONValue ping = velmo::testing::requestOf(serviceSocket(), "diagnostics.ping", JSONValue::object());
    EXPECT_EQ(ping["result"].value("screenRecordingTrust", ""), "trusted") << ping.dump();
}

// GTK 3 places its elements from its surface's corner, shadows included;
// GTK 4 from its frame's. Either way the service's frames are the shell's.
TEST_F(GnomeShellDesktopTest, observationFramesStandWhereTheShellShowsTheWindows) {
    struct Case {
        std::string title;
        pid_t pid;
        std::string button;
        bool windowIsSurface;
    };
    for (const auto& c : {Case{gtk3Title, gtk3->pid(), "Fixture OK", true}, Case{gtk4Title, gtk4->pid(), "Press Four", false}}) {
        auto shown = window(c.title);
        JSONValue observed = observe(c.pid, c.button);
        ASSERT_EQ(observed.value("ok", false), true) << c.title << " " << observed.dump().substr(0, 1000);
        Rect windowFrame = rectOf(observed["result"]["window"]["frame"]);
        EXPECT_EQ(windowFrame, c.windowIsSurface ? shown.buffer : shown.frame) << c.title;
        auto button = elementWith(observed["result"]["elements"], "AXButton", c.button);
        ASSERT_TRUE(button) << c.title;
        Rect buttonFrame = rectOf((*button)["frame"]);
        EXPECT_TRUE(inside(buttonFrame, shown.frame)) << c.title << " " << (*button)["frame"].dump();
        // What the shell has at the button's centre is the button's window.
        Point centre = centreOf(buttonFrame);
        auto pick = shell->windowAt(static_cast<int>(centre.x), static_cast<int>(centre.y));
        ASSERT_TRUE(pick);
        EXPECT_EQ(pick->window, shown.id) << c.title;
        std::size_t framed = 0;
        forEachElement(observed["result"]["elements"], [&](const JSONValue& element) {
            if (!element.contains("frame")) return;
            ++framed;
            EXPECT_TRUE(inside(rectOf(element["frame"]), shown.buffer)) << c.title << " " << element.dump().substr(0, 300);
        });
        EXPECT_GE(framed, 5u) << c.title;
    }
    EXPECT_NE(serviceLog().find("desktop: GNOME Shell on a Wayland session"), std::string::npos) << serviceLog();
}

// The workspace's windows come from the shell: the frontmost application is
// the focused window's, and activating an application gives its window the
// focus.
TEST_F(GnomeShellDesktopTest, theFrontmostApplicationIsTheFocusedWindowsAndActivationMovesIt) {
    struct Case {
        std::string title;
        std::string appName;  // activated through the service; else through the shell
        pid_t pid;
    };
    for (const auto& c : {Case{gtk4Title, "", gtk4->pid()}, Case{gtk3Title, "velmo-gtk-fixture", gtk3->pid()}}) {
        if (c.appName.empty()) {
            ASSERT_TRUE(shell->activate(window(c.title).id));
        } else {
            JSONValue activated = velmo::testing::requestOf(serviceSocket(), "activate_app", {{"appName", c.appName}});
            ASSERT_EQ(activated.value("ok", false), true) << activated.dump();
        }
        auto focused = [&](const std::vector<ShellWindow>& listed) {
            return std::any_of(listed.begin(), listed.end(), [&](const ShellWindow& w) { return w.focus && w.pid == c.pid; });
        };
        auto listed = velmo::testing::eventually([] { return windows(); }, focused);
        ASSERT_TRUE(focused(listed)) << c.title << ": " << described(listed);
        JSONValue summary = velmo::testing::requestOf(serviceSocket(), "observe_desktop_context_summary", JSONValue::object());
        ASSERT_EQ(summary.value("ok", false), true) << summary.dump();
        EXPECT_EQ(summary["result"]["foregroundPid"], c.pid) << summary.dump();
        EXPECT_EQ(summary["result"]["foregroundWindowTitle"], c.title) << summary.dump();
    }
}

// The person at the machine, played through Mutter's remote-desktop
// interface: input that reaches the compositor as a device's would.
class PersonAtTheMachine {
public:
    PersonAtTheMachine() {
        const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
        auto flags = static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT | G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION);
        bus_.reset(g_dbus_connection_new_for_address_sync(address, flags, nullptr, nullptr, nullptr));
        if (!bus_) return;
        VariantHandle created(g_dbus_connection_call_sync(bus_.get(), "org.gnome.Mutter.RemoteDesktop", "/org/gnome/Mutter/RemoteDesktop",
                                                          "org.gnome.Mutter.RemoteDesktop", "CreateSession", nullptr, G_VARIANT_TYPE("(o)"),
                                                          G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr));
        if (!created) return;
        const char* path = nullptr;
        g_variant_get(created.get(), "(&o)", &path);
        session_ = path;
        started_ = sessionCall("Start", nullptr);
    }

    ~PersonAtTheMachine() {
        if (started_) (void)sessionCall("Stop", nullptr);
    }

    bool started() const { return started_; }
    bool movesThePointer() { return sessionCall("NotifyPointerMotionRelative", g_variant_new("(dd)", 3.0, 2.0)); }

private:
    bool sessionCall(const char* method, GVariant* parameters) {
        VariantHandle reply(g_dbus_connection_call_sync(bus_.get(), "org.gnome.Mutter.RemoteDesktop", session_.c_str(),
                                                        "org.gnome.Mutter.RemoteDesktop.Session", method, parameters, nullptr,
                                                        G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr));
        return reply != nullptr;
    }

    GObjectHandle<GDBusConnection> bus_;
    std::string session_;
    bool started_ = false;
};

// The idle time is the compositor's: the person's input there refuses the
// service's input, and a moment without it lets it through.
TEST_F(GnomeShellDesktopTest, thePersonsInputAtTheCompositorRefusesForegroundInput) {
    PersonAtTheMachine person;
    ASSERT_TRUE(person.started());
    JSONValue observed = observe(gtk3->pid(), "Fixture OK");
    auto button = elementWith(observed["result"]["elements"], "AXButton", "Fixture OK");
    ASSERT_TRUE(button);
    JSONValue click = JSONValue::parse(velmo::testing::clickAtCentrePayload(*button, gtk3->pid()));

    ASSERT_TRUE(person.movesThePointer());
    JSONValue refused = velmo::testing::requestOf(serviceSocket(), "click_coordinate", click);
    ASSERT_EQ(refused.value("ok", true), false) << refused.dump();
    EXPECT_EQ(refused["error"]["message"], "User input is active; foreground automation was not started.") << refused.dump();

    std::this_thread::sleep_for(std::chrono::milliseconds(800));
    JSONValue later = velmo::testing::requestOf(serviceSocket(), "click_coordinate", click);
    // The point's element is found through the shell's window there, and
    // pressed through the accessibility bus.
    EXPECT_EQ(later.value("ok", false), true) << later.dump();
    EXPECT_EQ(later["result"]["hitTestPassed"], true) << later.dump();

    // The service's own pointer input, which the compositor counts as input
    // too, is not the person's: clicks back to back are all given.
    for (int round = 0; round < 3; ++round) {
        JSONValue again = observe(gtk3->pid(), "Fixture OK");
        JSONValue mouse = velmo::testing::aimedAtElement(again["result"], *elementWith(again["result"]["elements"], "AXButton", "Fixture OK"), gtk3->pid());
        mouse["executionMode"] = "foreground";
        mouse["activationStrategy"] = "element_mouse_click";
        JSONValue clicked = velmo::testing::requestOf(serviceSocket(), "click_element", mouse);
        EXPECT_EQ(clicked.value("ok", false), true) << round << " " << clicked.dump();
    }
}

// Input goes through Mutter's remote-desktop session: a pointer click at the
// observed centre reaches a GTK 4 button, and text typed while the window
// has the focus reaches its entry, its first key too; a character no key of
// the layout types is refused, never dropped.
TEST_F(GnomeShellDesktopTest, aPointerClickAndTypedTextReachTheNativeWindowAndAnUntypableCharacterIsRefused) {
    ASSERT_TRUE(shell->activate(window(gtk4Title).id));
    velmo::testing::eventually([] { return windows(); }, [&](const std::vector<ShellWindow>& listed) { return onTopWithFocus(listed, window(gtk4Title).id); });
    JSONValue observed = observe(gtk4->pid(), "Press Four");
    auto button = elementWith(observed["result"]["elements"], "AXButton", "Press Four");
    ASSERT_TRUE(button);
    JSONValue mouse = velmo::testing::aimedAtElement(observed["result"], *button, gtk4->pid());
    mouse["executionMode"] = "foreground";
    mouse["activationStrategy"] = "element_mouse_click";
    JSONValue clicked = velmo::testing::requestOf(serviceSocket(), "click_element", mouse);
    ASSERT_EQ(clicked.value("ok", false), true) << clicked.dump();
    EXPECT_EQ(clicked["result"]["strategy"], "element_mouse_click");
    EXPECT_TRUE(record->eventuallyContains("clicked"));
    auto pointer = shell->pointer();
    ASSERT_TRUE(pointer);
    EXPECT_TRUE(contains(rectOf((*button)["frame"]), *pointer)) << pointer->x << "," << pointer->y;

    // The entry takes the focus from a click of its own.
    observed = observe(gtk4->pid(), "Press Four");
    std::optional<JSONValue> entry;
    forEachElement(observed["result"]["elements"], [&](const JSONValue& element) {
        if (!entry && element["role"] == "AXTextField") entry = element;
    });
    ASSERT_TRUE(entry);
    JSONValue focus = JSONValue::parse(velmo::testing::clickAtCentrePayload(*entry, gtk4->pid()));
    ASSERT_EQ(velmo::testing::requestOf(serviceSocket(), "click_coordinate", focus).value("ok", false), true);
    std::this_thread::sleep_for(std::chrono::milliseconds(400));

    JSONValue typed = velmo::testing::requestOf(serviceSocket(), "input_text", {{"text", "Wayland, typed!"}, {"targetPid", gtk4->pid()}});
    ASSERT_EQ(typed.value("ok", false), true) << typed.dump();
    EXPECT_TRUE(record->eventuallyContains("text Wayland, typed!")) << velmo::testing::commandOutput("cat " + record->path());

    // U+4E2D has no key on the layout: the request fails at it instead of
    // answering as typed, and what came before it was typed.
    JSONValue untypable = velmo::testing::requestOf(serviceSocket(), "input_text", {{"text", "x\u4e2dy"}, {"targetPid", gtk4->pid()}});
    ASSERT_EQ(untypable.value("ok", true), false) << untypable.dump();
    EXPECT_EQ(untypable["error"]["code"], "os_event_failed") << untypable.dump();
    EXPECT_TRUE(record->eventuallyContains("text Wayland, typed!x")) << velmo::testing::commandOutput("cat " + record->path());
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(velmo::testing::commandOutput("cat " + record->path()).find("typed!x\u4e2d"), std::string::npos);
    EXPECT_EQ(velmo::testing::commandOutput("cat " + record->path()).find("typed!xy"), std::string::npos);
}

// Keys, hotkeys and the clipboard through the remote-desktop session and the
// service's own Wayland connection, judged by what the entry holds: Control+A
// and Backspace empty it, a left arrow moves its cursor, the text the service
// wrote to the clipboard arrives with Control+V, and a value set through the
// accessibility bus is the entry's.
TEST_F(GnomeShellDesktopTest, keysHotkeysAndTheClipboardReachTheNativeEntry) {
    ASSERT_TRUE(shell->activate(window(gtk4Title).id));
    velmo::testing::eventually([] { return windows(); }, [&](const std::vector<ShellWindow>& listed) { return onTopWithFocus(listed, window(gtk4Title).id); });
    JSONValue observed = observe(gtk4->pid(), "Press Four");
    std::optional<JSONValue> entry;
    forEachElement(observed["result"]["elements"], [&](const JSONValue& element) {
        if (!entry && element["role"] == "AXTextField") entry = element;
    });
    ASSERT_TRUE(entry);
    JSONValue focus = JSONValue::parse(velmo::testing::clickAtCentrePayload(*entry, gtk4->pid()));
    ASSERT_EQ(velmo::testing::requestOf(serviceSocket(), "click_coordinate", focus).value("ok", false), true);
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    auto request = [&](const std::string& kind, JSONValue payload) {
        JSONValue answer = velmo::testing::requestOf(serviceSocket(), kind, payload);
        EXPECT_EQ(answer.value("ok", false), true) << kind << " " << answer.dump();
        return answer;
    };
    auto key = [&](const std::string& name, JSONValue modifiers) {
        request("press_key", {{"key", name}, {"modifiers", modifiers}, {"targetPid", gtk4->pid()}});
    };
    auto recorded = [&] { return velmo::testing::commandOutput("cat " + record->path()); };

    key("a", JSONValue::array({"control"}));
    key("backspace", JSONValue::array());
    request("input_text", {{"text", "abc"}, {"targetPid", gtk4->pid()}});
    EXPECT_TRUE(record->eventuallyContains("text abc")) << recorded();
    key("left", JSONValue::array());
    key("backspace", JSONValue::array());
    EXPECT_TRUE(record->eventuallyContains("text ac")) << recorded();

    request("write_clipboard_text", {{"text", "from the clipboard"}, {"targetPid", gtk4->pid()}});
    key("a", JSONValue::array({"control"}));
    request("send_hotkey", {{"key", "v"}, {"modifiers", JSONValue::array({"command"})}, {"targetPid", gtk4->pid()}});
    EXPECT_TRUE(record->eventuallyContains("text from the clipboard")) << recorded();

    observed = observe(gtk4->pid(), "Press Four");
    entry.reset();
    forEachElement(observed["result"]["elements"], [&](const JSONValue& element) {
        if (!entry && element["role"] == "AXTextField") entry = element;
    });
    ASSERT_TRUE(entry);
    JSONValue set = velmo::testing::aimedAtElement(observed["result"], *entry, gtk4->pid());
    set["value"] = "set through the bus";
    request("set_element_value", set);
    EXPECT_TRUE(record->eventuallyContains("text set through the bus")) << recorded();

    // The applications are listed with the processes the shell shows.
    JSONValue apps = request("list_apps", JSONValue::object());
    bool listed = false;
    for (const auto& app : apps["result"].value("apps", JSONValue::array())) listed = listed || (app.value("running", false) && app.value("pid", 0) == gtk4->pid());
    EXPECT_TRUE(listed) << apps.dump().substr(0, 1500);
}

// Another process's window in front of the target, as the shell stacks
// them: a click at the covered button's point for the button's process is
// refused, naming the process in front, and the button is not pressed.
TEST_F(GnomeShellDesktopTest, aWindowOfAnotherProcessOverTheTargetRefusesTheClick) {
    ASSERT_TRUE(shell->activate(window(gtk4Title).id));
    velmo::testing::eventually([] { return windows(); }, [&](const std::vector<ShellWindow>& listed) { return onTopWithFocus(listed, window(gtk4Title).id); });
    JSONValue observed = observe(gtk4->pid(), "Press Four");
    auto button = elementWith(observed["result"]["elements"], "AXButton", "Press Four");
    ASSERT_TRUE(button);
    Point centre = centreOf(rectOf((*button)["frame"]));
    // A client cannot place its window on Wayland; a maximised one covers the button wherever it is.
    ChildProgram coverProgram({"/usr/bin/python3", "-c",
                               "import gi; gi.require_version('Gtk', '3.0'); from gi.repository import Gtk; w = Gtk.Window(title='Velmo Cover'); "
                               "w.connect('destroy', Gtk.main_quit); w.maximize(); w.show_all(); Gtk.main()"});
    auto covering = velmo::testing::eventually([] { return windows(); }, [&](const std::vector<ShellWindow>& listed) {
        auto found = windowTitled(listed, "Velmo Cover");
        return found && contains(found->frame, centre) && onTopWithFocus(listed, found->id);
    });
    auto cover = windowTitled(covering, "Velmo Cover");
    ASSERT_TRUE(cover) << described(covering);
    auto pick = shell->windowAt(static_cast<int>(centre.x), static_cast<int>(centre.y));
    ASSERT_TRUE(pick);
    ASSERT_NE(pick->window, window(gtk4Title).id) << "the GTK 3 window does not cover the button";
    std::size_t clicksBefore = 0;
    for (std::size_t at = 0; (at = velmo::testing::commandOutput("cat " + record->path()).find("clicked", at)) != std::string::npos; ++at) ++clicksBefore;

    JSONValue atPoint = JSONValue::parse(velmo::testing::clickAtCentrePayload(*button, gtk4->pid()));
    JSONValue pointRefused = velmo::testing::requestOf(serviceSocket(), "click_coordinate", atPoint);
    EXPECT_EQ(pointRefused.value("ok", true), false) << pointRefused.dump();
    EXPECT_EQ(pointRefused["error"]["code"], "target_intercepted") << pointRefused.dump();
    const std::string byCover = "Click eventPoint was intercepted by pid=" + std::to_string(coverProgram.pid()) + ", expected pid=" + std::to_string(gtk4->pid());
    EXPECT_TRUE(pointRefused["error"].value("message", "").starts_with(byCover)) << pointRefused.dump();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    std::size_t clicksAfter = 0;
    for (std::size_t at = 0; (at = velmo::testing::commandOutput("cat " + record->path()).find("clicked", at)) != std::string::npos; ++at) ++clicksAfter;
    EXPECT_EQ(clicksAfter, clicksBefore);
}

// A drag through the remote-desktop session: the pointer goes down on a GTK 4
// slider's left end and up near its right end, and the slider's value, as
// the application reports it, follows.
TEST_F(GnomeShellDesktopTest, aDragMovesANativeSlidersValue) {
    velmo::testing::TemporaryDirectory folder;
    velmo::testing::InputFixtureRecord values(folder / "values");
    ChildProgram slider({"/usr/bin/python3", "-c",
                         "import sys, gi; gi.require_version('Gtk', '4.0'); from gi.repository import Gtk, GLib; out = open(sys.argv[1], 'a', buffering=1); "
                         "w = Gtk.Window(title='Velmo Drag'); w.set_default_size(420, 120); "
                         "s = Gtk.Scale.new_with_range(Gtk.Orientation.HORIZONTAL, 0, 100, 1); s.set_hexpand(True); "
                         "s.connect('value-changed', lambda x: out.write('value %d\\n' % x.get_value())); w.set_child(s); "
                         "w.connect('map', lambda *_: out.write('shown\\n')); w.present(); loop = GLib.MainLoop(); w.connect('close-request', lambda *_: loop.quit()); loop.run()",
                         values.path()});
    ASSERT_TRUE(values.eventuallyContains("shown"));
    auto placed = velmo::testing::eventually([] { return windows(); }, [](const std::vector<ShellWindow>& listed) {
        auto found = windowTitled(listed, "Velmo Drag");
        return found && found->frame.size.width > 0;
    });
    auto shown = windowTitled(placed, "Velmo Drag");
    ASSERT_TRUE(shown);
    ASSERT_TRUE(shell->activate(shown->id));
    velmo::testing::eventually([] { return windows(); }, [&](const std::vector<ShellWindow>& listed) { return onTopWithFocus(listed, shown->id); });
    std::optional<JSONValue> scale;
    velmo::testing::eventually(
        [&] { return velmo::testing::requestOf(serviceSocket(), "observe_app_state", {{"targetPid", slider.pid()}}); },
        [&](const JSONValue& answer) {
            forEachElement(answer["result"]["elements"], [&](const JSONValue& element) {
                if (!scale && element["role"] == "AXSlider" && element.contains("frame")) scale = element;
            });
            return scale.has_value();
        });
    ASSERT_TRUE(scale);
    Rect track = rectOf((*scale)["frame"]);
    double y = track.origin.y + track.size.height / 2;
    double fromX = track.origin.x + 12;
    double toX = track.origin.x + track.size.width * 0.8;
    JSONValue drag{{"boundary", {{"x", 0}, {"y", 0}, {"width", 1280}, {"height", 800}}},
                   {"fromX", fromX}, {"fromY", y}, {"toX", toX}, {"toY", y},
                   {"eventFromX", fromX}, {"eventFromY", y}, {"eventToX", toX}, {"eventToY", y},
                   {"durationMs", 300}, {"expectedTargetPid", slider.pid()}};
    JSONValue dragged = velmo::testing::requestOf(serviceSocket(), "drag_coordinate", drag);
    ASSERT_EQ(dragged.value("ok", false), true) << dragged.dump();
    auto pastHalf = [](const std::vector<std::string>& lines) {
        return std::any_of(lines.begin(), lines.end(), [](const std::string& line) { return line.starts_with("value ") && std::stoi(line.substr(6)) >= 50; });
    };
    EXPECT_TRUE(pastHalf(velmo::testing::eventually([&] { return values.lines(); }, pastHalf))) << velmo::testing::commandOutput("cat " + values.path());
}

// Selecting and scrolling through the accessibility bus, with the frames the
// shell places: a GTK 4 and a GTK 3 list's row is selected, and the GTK 3
// list's scrolled window scrolls down (GTK 4's offers no scroll action), as
// the application reports.
TEST_F(GnomeShellDesktopTest, aNativeListsRowIsSelectedAndItsScrolledWindowScrolls) {
    for (const std::string version : {"4", "3"}) {
        SCOPED_TRACE("GTK " + version);
        velmo::testing::TemporaryDirectory folder;
        velmo::testing::InputFixtureRecord listRecord(folder / "record");
        ChildProgram list({"/usr/bin/python3", std::string(VELMO_SOURCE_DIR) + "/tests/fixtures/list_fixture_app.py", listRecord.path(), version});
        ASSERT_TRUE(listRecord.eventuallyContains("shown"));
        JSONValue observed = velmo::testing::eventually(
            [&] { return velmo::testing::requestOf(serviceSocket(), "observe_app_state", {{"targetPid", list.pid()}}); },
            [&](const JSONValue& answer) { return elementWith(answer["result"]["elements"], "AXStaticText", "Row 3").has_value(); });
        ASSERT_EQ(observed.value("ok", false), true) << observed.dump().substr(0, 1000);
        // The row holding the label is what a selection selects.
        std::optional<JSONValue> row;
        std::optional<JSONValue> area;
        forEachElement(observed["result"]["elements"], [&](const JSONValue& element) {
            if (!area && element["role"] == "AXScrollArea") area = element;
            if (row || !element["children"].is_array()) return;
            for (const auto& child : element["children"]) {
                if (child.value("label", "") == "Row 3" && element["role"] != "AXList") row = element;
            }
        });
        ASSERT_TRUE(row) << observed.dump().substr(0, 3000);
        JSONValue selected =
            velmo::testing::requestOf(serviceSocket(), "select_element", velmo::testing::aimedAtElement(observed["result"], *row, list.pid()));
        ASSERT_EQ(selected.value("ok", false), true) << selected.dump();
        EXPECT_TRUE(listRecord.eventuallyContains("selected 3")) << velmo::testing::commandOutput("cat " + listRecord.path());
        if (version == "4") continue;

        ASSERT_TRUE(area) << observed.dump().substr(0, 3000);
        JSONValue scroll = velmo::testing::aimedAtElement(observed["result"], *area, list.pid());
        scroll["direction"] = "down";
        JSONValue scrolled = velmo::testing::requestOf(serviceSocket(), "scroll_element", scroll);
        ASSERT_EQ(scrolled.value("ok", false), true) << scrolled.dump();
        auto movedDown = [](const std::vector<std::string>& lines) {
            return std::any_of(lines.begin(), lines.end(), [](const std::string& line) { return line.starts_with("scrolled ") && std::stoi(line.substr(9)) > 0; });
        };
        EXPECT_TRUE(movedDown(velmo::testing::eventually([&] { return listRecord.lines(); }, movedDown)))
            << velmo::testing::commandOutput("cat " + listRecord.path());
    }
}

// GTK 3 publishes a menu bar item's menu as the item's children, placed from
// the popup's own surface: open, its items stand in the shell's popup.
// The element fixture's File menu opened by the pointer, as its menu surface
// observes; null when it did not open. A popup takes its grab from an input
// event of the window, which an accessibility action is not, and GTK 3 keeps
// a menu open only in the window with the focus.
JSONValue openedFileMenu(GnomeShellDesktopTest::Desktop& desktop, ChildProgram& fixture, velmo::testing::InputFixtureRecord& menuRecord) {
    EXPECT_TRUE(menuRecord.eventuallyContains("shown"));
    velmo::testing::eventually(
        [&] { return velmo::testing::requestOf(desktop.socket, "observe_app_state", {{"targetPid", fixture.pid()}}); },
        [&](const JSONValue& answer) { return elementWith(answer["result"]["elements"], "AXMenuBarItem", "File").has_value(); });
    auto fixtureWindow = [&](const std::vector<ShellWindow>& listed) {
        return std::find_if(listed.begin(), listed.end(), [&](const ShellWindow& w) { return w.pid == fixture.pid(); });
    };
    auto listed = desktop.shell.windows().value_or(std::vector<ShellWindow>{});
    EXPECT_NE(fixtureWindow(listed), listed.end()) << described(listed);
    if (fixtureWindow(listed) == listed.end()) return {};
    std::uint64_t id = fixtureWindow(listed)->id;
    EXPECT_TRUE(desktop.shell.activate(id));
    velmo::testing::eventually([&] { return desktop.shell.windows().value_or(std::vector<ShellWindow>{}); },
                               [&](const std::vector<ShellWindow>& now) { return onTopWithFocus(now, id); });
    JSONValue observed = velmo::testing::requestOf(desktop.socket, "observe_app_state", {{"targetPid", fixture.pid()}});
    auto file = elementWith(observed["result"]["elements"], "AXMenuBarItem", "File");
    EXPECT_TRUE(file) << observed.dump().substr(0, 2000);
    if (!file) return {};
    JSONValue click = velmo::testing::aimedAtElement(observed["result"], *file, fixture.pid());
    click["executionMode"] = "foreground";
    click["activationStrategy"] = "element_mouse_click";
    JSONValue opened = velmo::testing::requestOf(desktop.socket, "click_element", click);
    EXPECT_EQ(opened.value("ok", false), true) << opened.dump();

    JSONValue payload{{"targetPid", fixture.pid()}, {"includeRelatedWindows", true}, {"openOverlays", true}};
    JSONValue menu;
    JSONValue last;
    velmo::testing::eventually([&] { return last = velmo::testing::requestOf(desktop.socket, "observe_app_state", payload); }, [&](const JSONValue& answer) {
        for (const auto& surface : answer["result"].value("relatedWindows", JSONValue::array())) {
            if (surface.value("title", "") == "File" && surface["kind"] == "menu") menu = surface;
        }
        return !menu.is_null();
    });
    EXPECT_FALSE(menu.is_null()) << described(desktop.shell.windows().value_or(std::vector<ShellWindow>{})) << last.dump().substr(0, 1500);
    return menu;
}

TEST_F(GnomeShellDesktopTest, anOpenMenusItemsStandInTheShellsPopup) {
    velmo::testing::TemporaryDirectory folder;
    velmo::testing::InputFixtureRecord menuRecord(folder / "record");
    ChildProgram fixture({VELMO_ELEMENT_FIXTURE, menuRecord.path()});
    Desktop desktop{*shell, serviceSocket()};
    JSONValue menu = openedFileMenu(desktop, fixture, menuRecord);
    ASSERT_FALSE(menu.is_null());
    auto popups = popupsFrontFirst(windows());
    ASSERT_EQ(popups.size(), 1u) << described(windows());
    ASSERT_TRUE(popups[0].clientFrame);
    auto open = elementWith(menu["elements"], "AXMenuItem", "Open");
    ASSERT_TRUE(open) << menu.dump();
    for (const auto& item : {*open, *elementWith(menu["elements"], "AXMenuItem", "New")}) {
        EXPECT_TRUE(inside(rectOf(item["frame"]), *popups[0].clientFrame)) << item.dump() << " in the popup at " << popups[0].clientFrame->origin.x
                                                                           << "," << popups[0].clientFrame->origin.y;
    }
    // Pressed through the accessibility bus, the item is chosen.
    JSONValue chosen = velmo::testing::requestOf(serviceSocket(), "click_element", velmo::testing::aimedAtElement(menu, *open, fixture.pid()));
    ASSERT_EQ(chosen.value("ok", false), true) << chosen.dump();
    EXPECT_TRUE(menuRecord.eventuallyContains("menu Open"));
}

// The hit test asks the shell for the window at the point, the menu's popup
// here, and the menu at the point in the popup's own coordinates: a pointer
// click at an item's centre chooses it rather than being refused as covered.
TEST_F(GnomeShellDesktopTest, aPointerClickAtAnOpenMenusItemChoosesIt) {
    velmo::testing::TemporaryDirectory folder;
    velmo::testing::InputFixtureRecord menuRecord(folder / "record");
    ChildProgram fixture({VELMO_ELEMENT_FIXTURE, menuRecord.path()});
    Desktop desktop{*shell, serviceSocket()};
    JSONValue menu = openedFileMenu(desktop, fixture, menuRecord);
    ASSERT_FALSE(menu.is_null());
    auto item = elementWith(menu["elements"], "AXMenuItem", "Open");
    ASSERT_TRUE(item) << menu.dump();
    JSONValue click = velmo::testing::aimedAtElement(menu, *item, fixture.pid());
    click["executionMode"] = "foreground";
    click["activationStrategy"] = "element_mouse_click";
    JSONValue chosen = velmo::testing::requestOf(desktop.socket, "click_element", click);
    ASSERT_EQ(chosen.value("ok", false), true) << chosen.dump();
    EXPECT_TRUE(menuRecord.eventuallyContains("menu Open"));
}

}  // namespace
}  // namespace velmo::linux_desktop
