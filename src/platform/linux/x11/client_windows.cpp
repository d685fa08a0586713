#include "platform/linux/x11/client_windows.h"

#include <xcb/xcb.h>

#include "platform/linux/x11/xcb_reply.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <thread>
#include <utility>

namespace velmo::linux_desktop {

namespace {

// EWMH source indication of a pager or task list: the request comes from a
// program acting for the user, which window managers do not hold back as
// focus stealing.
constexpr std::uint32_t pagerSourceIndication = 2;
constexpr std::uint32_t longPropertyLimit = 4096;
// How long an activation waits for the window manager to show a minimised window.
constexpr int viewableChecks = 50;
constexpr std::chrono::milliseconds viewableCheckInterval{10};
constexpr std::uint32_t stringPropertyLimit = 1024;

xcb_atom_t internAtom(xcb_connection_t* connection, const char* name) {
    auto cookie = xcb_intern_atom(connection, 0, static_cast<std::uint16_t>(std::strlen(name)), name);
    XcbReply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(connection, cookie, nullptr));
    return reply ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
}

xcb_get_property_cookie_t requestProperty(xcb_connection_t* connection, xcb_window_t window, xcb_atom_t property, xcb_atom_t type,
                                          std::uint32_t longLength) {
    return xcb_get_property(connection, 0, window, property, type, 0, longLength);
}

// The 32-bit items of a property reply of the expected type; empty when the
// window or the property is missing.
std::vector<std::uint32_t> cardinals(xcb_connection_t* connection, xcb_get_property_cookie_t cookie) {
    XcbReply<xcb_get_property_reply_t> reply(xcb_get_property_reply(connection, cookie, nullptr));
    if (!reply || reply->format != 32) return {};
    auto* items = static_cast<const std::uint32_t*>(xcb_get_property_value(reply.get()));
    int count = xcb_get_property_value_length(reply.get()) / 4;
    return {items, items + count};
}

std::optional<std::uint32_t> firstCardinal(xcb_connection_t* connection, xcb_get_property_cookie_t cookie) {
    auto items = cardinals(connection, cookie);
    if (items.empty()) return std::nullopt;
    return items.front();
}

// WM_CLASS holds two NUL-terminated strings: instance, then class.
std::pair<std::optional<std::string>, std::optional<std::string>> wmClassNames(xcb_connection_t* connection, xcb_get_property_cookie_t cookie) {
    XcbReply<xcb_get_property_reply_t> reply(xcb_get_property_reply(connection, cookie, nullptr));
    if (!reply || reply->format != 8) return {};
    auto* bytes = static_cast<const char*>(xcb_get_property_value(reply.get()));
    std::string text(bytes, static_cast<std::size_t>(xcb_get_property_value_length(reply.get())));
    auto separator = text.find('\0');
    std::string instance = text.substr(0, separator);
    std::string className = separator == std::string::npos ? std::string() : text.substr(separator + 1);
    if (auto end = className.find('\0'); end != std::string::npos) className.resize(end);
    auto present = [](std::string value) { return value.empty() ? std::optional<std::string>() : std::optional<std::string>(std::move(value)); };
    return {present(std::move(instance)), present(std::move(className))};
}

// A text property of the expected type; absent when missing or empty.
std::optional<std::string> textProperty(xcb_connection_t* connection, xcb_get_property_cookie_t cookie) {
    XcbReply<xcb_get_property_reply_t> reply(xcb_get_property_reply(connection, cookie, nullptr));
    if (!reply || reply->format != 8 || xcb_get_property_value_length(reply.get()) == 0) return std::nullopt;
    auto* bytes = static_cast<const char*>(xcb_get_property_value(reply.get()));
    return std::string(bytes, static_cast<std::size_t>(xcb_get_property_value_length(reply.get())));
}

std::optional<pid_t> windowPid(xcb_connection_t* connection, xcb_window_t window, xcb_atom_t wmPid) {
    auto pid = firstCardinal(connection, requestProperty(connection, window, wmPid, XCB_ATOM_CARDINAL, 1));
    if (!pid || *pid == 0) return std::nullopt;
    return static_cast<pid_t>(*pid);
}

std::optional<xcb_window_t> parentWindow(xcb_connection_t* connection, xcb_window_t window) {
    XcbReply<xcb_query_tree_reply_t> reply(xcb_query_tree_reply(connection, xcb_query_tree(connection, window), nullptr));
    if (!reply) return std::nullopt;
    return reply->parent;
}

std::vector<xcb_window_t> rootChildren(xcb_connection_t* connection, xcb_window_t root) {
    XcbReply<xcb_query_tree_reply_t> reply(xcb_query_tree_reply(connection, xcb_query_tree(connection, root), nullptr));
    if (!reply) return {};
    auto* children = xcb_query_tree_children(reply.get());
    return {children, children + xcb_query_tree_children_length(reply.get())};
}

bool requestSucceeded(xcb_connection_t* connection, xcb_void_cookie_t cookie) {
    XcbReply<xcb_generic_error_t> error(xcb_request_check(connection, cookie));
    return error == nullptr;
}

// An EWMH window manager names a child window on the root, and that window
// names itself; a stale property left by a window manager that quit fails the second test.
bool hasWindowManager(xcb_connection_t* connection, xcb_window_t root, xcb_atom_t supportingWmCheck) {
    auto check = firstCardinal(connection, requestProperty(connection, root, supportingWmCheck, XCB_ATOM_WINDOW, 1));
    if (!check || *check == 0) return false;
    auto self = firstCardinal(connection, requestProperty(connection, *check, supportingWmCheck, XCB_ATOM_WINDOW, 1));
    return self && *self == *check;
}

}  // namespace

X11ClientWindows::X11ClientWindows() = default;

X11ClientWindows::~X11ClientWindows() = default;

xcb_connection_t* X11ClientWindows::liveConnection() {
    xcb_connection_t* connection = connection_.live();
    if (!connection) return nullptr;
    if (atomsGeneration_ != connection_.generation()) {
        root_ = connection_.root();
        atoms_.clientList = internAtom(connection, "_NET_CLIENT_LIST");
        atoms_.clientListStacking = internAtom(connection, "_NET_CLIENT_LIST_STACKING");
        atoms_.wmPid = internAtom(connection, "_NET_WM_PID");
        atoms_.activeWindow = internAtom(connection, "_NET_ACTIVE_WINDOW");
        atoms_.supportingWmCheck = internAtom(connection, "_NET_SUPPORTING_WM_CHECK");
        atoms_.wmName = internAtom(connection, "_NET_WM_NAME");
        atoms_.utf8String = internAtom(connection, "UTF8_STRING");
        atomsGeneration_ = connection_.generation();
    }
    return connection;
}

std::vector<ClientWindow> X11ClientWindows::clientWindows(WindowOrder order, WindowDetail detail) {
    std::lock_guard lock(mutex_);
    xcb_connection_t* connection = liveConnection();
    if (!connection) return {};
    std::vector<xcb_window_t> candidates;
    if (hasWindowManager(connection, root_, atoms_.supportingWmCheck)) {
        xcb_atom_t list = order == WindowOrder::mapping ? atoms_.clientList : atoms_.clientListStacking;
        candidates = cardinals(connection, requestProperty(connection, root_, list, XCB_ATOM_WINDOW, longPropertyLimit));
    } else {
        // Without a window manager the applications' windows are the root's
        // own children, which the server lists in stacking order too.
        candidates = rootChildren(connection, root_);
    }
    // Both stacking lists run from the bottom to the top.
    if (order == WindowOrder::topmostFirst) std::reverse(candidates.begin(), candidates.end());

    // Every request goes out before the first reply is awaited: one round trip for all windows.
    struct Pending {
        xcb_window_t window;
        xcb_get_property_cookie_t pid;
        xcb_get_property_cookie_t wmClass;
        std::optional<xcb_get_property_cookie_t> ewmhTitle;
        std::optional<xcb_get_property_cookie_t> icccmTitle;
    };
    std::vector<Pending> pending;
    pending.reserve(candidates.size());
    for (xcb_window_t window : candidates) {
        Pending request{window, requestProperty(connection, window, atoms_.wmPid, XCB_ATOM_CARDINAL, 1),
                        requestProperty(connection, window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, stringPropertyLimit), std::nullopt, std::nullopt};
        if (detail == WindowDetail::withTitles) {
            request.ewmhTitle = requestProperty(connection, window, atoms_.wmName, atoms_.utf8String, stringPropertyLimit);
            request.icccmTitle = requestProperty(connection, window, XCB_ATOM_WM_NAME, XCB_GET_PROPERTY_TYPE_ANY, stringPropertyLimit);
        }
        pending.push_back(request);
    }
    std::vector<ClientWindow> windows;
    for (const auto& request : pending) {
        auto pid = firstCardinal(connection, request.pid);
        auto [instanceName, className] = wmClassNames(connection, request.wmClass);
        std::optional<std::string> title;
        // Both replies are read whatever the first says: XCB keeps an unread reply until the connection ends.
        if (request.ewmhTitle) title = textProperty(connection, *request.ewmhTitle);
        if (request.icccmTitle) {
            auto icccm = textProperty(connection, *request.icccmTitle);
            if (!title) title = std::move(icccm);
        }
        // Without a window manager, only windows with a class are an
        // application's windows (toolkits also leave unmapped helper windows on the root).
        if (!pid || *pid == 0 || (!instanceName && !className)) continue;
        windows.push_back({request.window, static_cast<pid_t>(*pid), std::move(instanceName), std::move(className), std::move(title)});
    }
    return windows;
}

std::optional<pid_t> X11ClientWindows::frontmostPid() {
    std::lock_guard lock(mutex_);
    xcb_connection_t* connection = liveConnection();
    if (!connection) return std::nullopt;
    auto active = firstCardinal(connection, requestProperty(connection, root_, atoms_.activeWindow, XCB_ATOM_WINDOW, 1));
    if (active && *active != XCB_WINDOW_NONE) {
        if (auto pid = windowPid(connection, *active, atoms_.wmPid)) return pid;
    }
    XcbReply<xcb_get_input_focus_reply_t> focus(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
    if (!focus || focus->focus == XCB_WINDOW_NONE || focus->focus == XCB_INPUT_FOCUS_POINTER_ROOT) return std::nullopt;
    // The focus may rest on a child of the application's top-level window.
    for (std::optional<xcb_window_t> window = focus->focus; window && *window != XCB_WINDOW_NONE && *window != root_;
         window = parentWindow(connection, *window)) {
        if (auto pid = windowPid(connection, *window, atoms_.wmPid)) return pid;
    }
    return std::nullopt;
}

bool X11ClientWindows::map(WindowId id) {
    auto window = static_cast<XWindowId>(id);
    std::lock_guard lock(mutex_);
    xcb_connection_t* connection = liveConnection();
    if (!connection) return false;
    // Mapping an iconic window is the ICCCM request to restore it; the
    // window manager turns it into a normal, visible window.
    return requestSucceeded(connection, xcb_map_window_checked(connection, window));
}

bool X11ClientWindows::activate(WindowId id) {
    auto window = static_cast<XWindowId>(id);
    std::lock_guard lock(mutex_);
    xcb_connection_t* connection = liveConnection();
    if (!connection) return false;
    if (!requestSucceeded(connection, xcb_map_window_checked(connection, window))) return false;
    if (!hasWindowManager(connection, root_, atoms_.supportingWmCheck)) {
        const std::uint32_t stackAbove = XCB_STACK_MODE_ABOVE;
        bool raised = requestSucceeded(connection, xcb_configure_window_checked(connection, window, XCB_CONFIG_WINDOW_STACK_MODE, &stackAbove));
        // Without a window manager the map above took effect at once, so the
        // window is viewable and may take the focus.
        return raised && requestSucceeded(connection, xcb_set_input_focus_checked(connection, XCB_INPUT_FOCUS_PARENT, window, XCB_CURRENT_TIME));
    }
    if (!requestActivation(connection, window)) return false;
    // NOTE: The window manager raises the window, but the focus it hands
    // over carries the time of the last event it saw, and the server ignores
    // a focus change older than the last one: right after another window
    // took the focus, the raised window would stay unfocused. A focus change
    // stamped with the current time always holds, and the window manager
    // follows it. The window must be viewable first; un-minimising takes the
    // window manager a moment.
    if (!waitUntilViewable(connection, window)) return true;
    (void)requestSucceeded(connection, xcb_set_input_focus_checked(connection, XCB_INPUT_FOCUS_PARENT, window, XCB_CURRENT_TIME));
    return true;
}

bool X11ClientWindows::requestActivation(xcb_connection_t* connection, XWindowId window) {
    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = window;
    message.type = atoms_.activeWindow;
    message.data.data32[0] = pagerSourceIndication;
    message.data.data32[1] = XCB_CURRENT_TIME;
    message.data.data32[2] = XCB_WINDOW_NONE;
    auto mask = XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    return requestSucceeded(connection, xcb_send_event_checked(connection, 0, root_, mask, reinterpret_cast<const char*>(&message)));
}

bool X11ClientWindows::waitUntilViewable(xcb_connection_t* connection, XWindowId window) {
    for (int check = 0; check < viewableChecks; ++check) {
        XcbReply<xcb_get_window_attributes_reply_t> attributes(
            xcb_get_window_attributes_reply(connection, xcb_get_window_attributes(connection, window), nullptr));
        if (!attributes) return false;
        if (attributes->map_state == XCB_MAP_STATE_VIEWABLE) return true;
        std::this_thread::sleep_for(viewableCheckInterval);
    }
    return false;
}

}  // namespace velmo::linux_desktop
