#include "platform/linux/x11/window_at_point.h"

#include <xcb/xcb.h>

#include "platform/linux/x11/xcb_reply.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace velmo::linux_desktop {

namespace {

// Deduces the reply type, so that callers can take ownership of a raw reply without naming its
// type.
template <class Reply>
XcbReply<Reply> owned(Reply* reply) {
    return XcbReply<Reply>(reply);
}

xcb_atom_t atomNamed(xcb_connection_t* connection, const char* name) {
    // The 1 asks for an existing atom only. A name no client has interned yet gives XCB_ATOM_NONE,
    // and a property request with that atom gets an error instead of a reply, which the readers
    // below treat as an absent property.
    auto reply = owned(xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 1, static_cast<uint16_t>(std::strlen(name)), name), nullptr));
    return reply ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
}

std::vector<xcb_window_t> windowListProperty(xcb_connection_t* connection, xcb_window_t window, xcb_atom_t property) {
    // The length is counted in 32-bit units, so up to 4096 window ids are read.
    auto reply = owned(xcb_get_property_reply(connection, xcb_get_property(connection, 0, window, property, XCB_ATOM_WINDOW, 0, 4096), nullptr));
    if (!reply || reply->format != 32) return {};
    auto* values = static_cast<xcb_window_t*>(xcb_get_property_value(reply.get()));
    // The value length is in bytes and an id takes four: 12 bytes make 3 windows.
    return std::vector<xcb_window_t>(values, values + xcb_get_property_value_length(reply.get()) / 4);
}

std::optional<pid_t> windowPid(xcb_connection_t* connection, xcb_window_t window, xcb_atom_t pidAtom) {
    auto reply = owned(xcb_get_property_reply(connection, xcb_get_property(connection, 0, window, pidAtom, XCB_ATOM_CARDINAL, 0, 1), nullptr));
    // A property of another type comes back without its value, so the length is checked as well as
    // the format before the value is read.
    if (!reply || reply->format != 32 || xcb_get_property_value_length(reply.get()) < 4) return std::nullopt;
    return static_cast<pid_t>(*static_cast<uint32_t*>(xcb_get_property_value(reply.get())));
}

// The server lists children from the bottom of the stack to the top, which is why callers that
// want the front first reverse the result. A window that is gone by now gives an empty list.
std::vector<xcb_window_t> childrenOf(xcb_connection_t* connection, xcb_window_t window) {
    auto reply = owned(xcb_query_tree_reply(connection, xcb_query_tree(connection, window), nullptr));
    if (!reply) return {};
    auto* children = xcb_query_tree_children(reply.get());
    return std::vector<xcb_window_t>(children, children + xcb_query_tree_children_length(reply.get()));
}

// Where a viewable window stands on the screen; none when it is not viewable.
std::optional<Rect> viewableFrame(xcb_connection_t* connection, xcb_window_t root, xcb_window_t window) {
    auto attributes = owned(xcb_get_window_attributes_reply(connection, xcb_get_window_attributes(connection, window), nullptr));
    if (!attributes || attributes->map_state != XCB_MAP_STATE_VIEWABLE) return std::nullopt;
    auto geometry = owned(xcb_get_geometry_reply(connection, xcb_get_geometry(connection, window), nullptr));
    // The geometry's own position is relative to the parent, so the window's corner is translated
    // to root coordinates; this holds however deeply the window is nested.
    auto origin = owned(xcb_translate_coordinates_reply(connection, xcb_translate_coordinates(connection, window, root, 0, 0), nullptr));
    if (!geometry || !origin) return std::nullopt;
    return Rect{{static_cast<double>(origin->dst_x), static_cast<double>(origin->dst_y)},
                {static_cast<double>(geometry->width), static_cast<double>(geometry->height)}};
}


// The window less the shadow its toolkit paints around it inside the X
// window (_GTK_FRAME_EXTENTS: left, right, top, bottom); none without one.
std::optional<Rect> withoutShadow(xcb_connection_t* connection, xcb_window_t window, const Rect& frame, xcb_atom_t extentsAtom) {
    auto reply = owned(xcb_get_property_reply(connection, xcb_get_property(connection, 0, window, extentsAtom, XCB_ATOM_CARDINAL, 0, 4), nullptr));
    if (!reply || reply->format != 32 || xcb_get_property_value_length(reply.get()) < 16) return std::nullopt;
    const auto* sides = static_cast<const std::uint32_t*>(xcb_get_property_value(reply.get()));
    if (sides[0] == 0 && sides[1] == 0 && sides[2] == 0 && sides[3] == 0) return std::nullopt;
    double width = frame.size.width - sides[0] - sides[1];
    double height = frame.size.height - sides[2] - sides[3];
    if (width <= 0 || height <= 0) return std::nullopt;
    return Rect{{frame.origin.x + sides[0], frame.origin.y + sides[2]}, {width, height}};
}

std::string textProperty(xcb_connection_t* connection, xcb_window_t window, xcb_atom_t property, xcb_atom_t type) {
    auto reply = owned(xcb_get_property_reply(connection, xcb_get_property(connection, 0, window, property, type, 0, 1024), nullptr));
    if (!reply || reply->format != 8) return {};
    // The value is not null-terminated, so the string is built from its length. The request limits
    // it to 1024 units of four bytes, that is 4096 bytes.
    return std::string(static_cast<const char*>(xcb_get_property_value(reply.get())), static_cast<std::size_t>(xcb_get_property_value_length(reply.get())));
}

// The stacking list's windows, front first: the window manager's list names
// client windows; without one, the root's children in stacking order do,
// possibly as frames.
std::vector<xcb_window_t> frontFirst(xcb_connection_t* connection, xcb_window_t root) {
    std::vector<xcb_window_t> stack = windowListProperty(connection, root, atomNamed(connection, "_NET_CLIENT_LIST_STACKING"));
    if (stack.empty()) stack = childrenOf(connection, root);
    return {stack.rbegin(), stack.rend()};
}

// What the X server itself stacks, front first: every top-level, the
// override-redirect ones included. Menus, popups, tooltips and notifications
// are override-redirect, so the window manager's client list leaves them out
// although they take the pointer's clicks.
std::vector<xcb_window_t> serverStackFrontFirst(xcb_connection_t* connection, xcb_window_t root) {
    std::vector<xcb_window_t> stack = childrenOf(connection, root);
    return {stack.rbegin(), stack.rend()};
}

struct Client {
    xcb_window_t window;
    pid_t pid;
};

// The client that shows a top-level: the window itself when it names its
// process (_NET_WM_PID), or the client a window manager's frame holds (a
// few levels down at most).
std::optional<Client> clientOf(xcb_connection_t* connection, xcb_window_t window, xcb_atom_t pidAtom, int depth = 0) {
    if (auto pid = windowPid(connection, window, pidAtom)) return Client{window, *pid};
    if (depth >= 2) return std::nullopt;
    for (auto child : childrenOf(connection, window)) {
        if (auto client = clientOf(connection, child, pidAtom, depth + 1)) return client;
    }
    return std::nullopt;
}

std::string windowTitle(xcb_connection_t* connection, xcb_window_t window, xcb_atom_t nameAtom, xcb_atom_t utf8Atom) {
    std::string name = textProperty(connection, window, nameAtom, utf8Atom);
    if (name.empty()) name = textProperty(connection, window, XCB_ATOM_WM_NAME, XCB_ATOM_STRING);
    return name;
}

// Every top-level with its attributes, front first, asked at once: a
// desktop has dozens of them, most unmapped, and a round trip each would
// cost more than the reads they serve.
std::vector<std::pair<xcb_window_t, XcbReply<xcb_get_window_attributes_reply_t>>> stackWithAttributes(xcb_connection_t* connection, xcb_window_t root) {
    std::vector<xcb_window_t> stack = serverStackFrontFirst(connection, root);
    std::vector<xcb_get_window_attributes_cookie_t> asked;
    for (xcb_window_t window : stack) asked.push_back(xcb_get_window_attributes(connection, window));
    std::vector<std::pair<xcb_window_t, XcbReply<xcb_get_window_attributes_reply_t>>> answered;
    for (std::size_t index = 0; index < stack.size(); ++index) {
        answered.emplace_back(stack[index], owned(xcb_get_window_attributes_reply(connection, asked[index], nullptr)));
    }
    return answered;
}

}  // namespace

X11WindowAtPoint::X11WindowAtPoint() = default;

X11WindowAtPoint::~X11WindowAtPoint() = default;

std::optional<X11WindowAtPoint::TopLevel> X11WindowAtPoint::topLevelAt(int x, int y) {
    std::lock_guard lock(mutex_);
    xcb_connection_t* connection = connection_.live();
    if (!connection) return std::nullopt;
    xcb_window_t root = connection_.root();
    xcb_atom_t pidAtom = atomNamed(connection, "_NET_WM_PID");

    // The front window at the point decides, even when it names no process:
    // an unknown window over the target is not the target.
    for (xcb_window_t window : serverStackFrontFirst(connection, root)) {
        auto frame = viewableFrame(connection, root, window);
        if (!frame || !contains(*frame, {static_cast<double>(x), static_cast<double>(y)})) continue;
        TopLevel front{std::nullopt, *frame, {}, std::nullopt};
        if (auto client = clientOf(connection, window, pidAtom)) {
            front.pid = client->pid;
            front.title = windowTitle(connection, client->window, atomNamed(connection, "_NET_WM_NAME"), atomNamed(connection, "UTF8_STRING"));
            front.clientFrame = client->window == window ? frame : viewableFrame(connection, root, client->window);
        }
        return front;
    }
    return std::nullopt;
}

std::vector<X11WindowAtPoint::TopLevel> X11WindowAtPoint::mappedPopups() {
    std::lock_guard lock(mutex_);
    xcb_connection_t* connection = connection_.live();
    if (!connection) return {};
    xcb_window_t root = connection_.root();
    xcb_atom_t pidAtom = atomNamed(connection, "_NET_WM_PID");
    std::vector<TopLevel> popups;
    for (const auto& [window, attributes] : stackWithAttributes(connection, root)) {
        if (!attributes || !attributes->override_redirect || attributes->map_state != XCB_MAP_STATE_VIEWABLE) continue;
        if (auto frame = viewableFrame(connection, root, window)) popups.push_back({windowPid(connection, window, pidAtom), *frame, {}, std::nullopt});
    }
    return popups;
}

std::vector<Rect> X11WindowAtPoint::processWindows(pid_t pid) {
    std::lock_guard lock(mutex_);
    xcb_connection_t* connection = connection_.live();
    if (!connection) return {};
    xcb_window_t root = connection_.root();
    xcb_atom_t pidAtom = atomNamed(connection, "_NET_WM_PID");
    // Each step below asks about every window at once, as the stack is.
    std::vector<xcb_window_t> viewable;
    for (const auto& [window, attributes] : stackWithAttributes(connection, root)) {
        if (attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE) viewable.push_back(window);
    }
    // A top-level is the process's client itself, or a window manager's
    // frame around one of its children.
    auto pidsOf = [&](const std::vector<xcb_window_t>& windows) {
        std::vector<xcb_get_property_cookie_t> asked;
        for (xcb_window_t window : windows) asked.push_back(xcb_get_property(connection, 0, window, pidAtom, XCB_ATOM_CARDINAL, 0, 1));
        std::vector<bool> matches;
        for (auto cookie : asked) {
            auto reply = owned(xcb_get_property_reply(connection, cookie, nullptr));
            matches.push_back(reply && reply->format == 32 && xcb_get_property_value_length(reply.get()) >= 4 &&
                              static_cast<pid_t>(*static_cast<uint32_t*>(xcb_get_property_value(reply.get()))) == pid);
        }
        return matches;
    };
    std::vector<bool> own = pidsOf(viewable);
    std::vector<xcb_window_t> framed;
    std::vector<std::pair<xcb_window_t, xcb_window_t>> frameAndClient;
    for (std::size_t index = 0; index < viewable.size(); ++index) {
        if (own[index]) {
            frameAndClient.push_back({viewable[index], viewable[index]});
            continue;
        }
        for (xcb_window_t child : childrenOf(connection, viewable[index])) {
            framed.push_back(child);
            frameAndClient.push_back({viewable[index], XCB_WINDOW_NONE});
        }
    }
    std::vector<bool> ownChild = pidsOf(framed);
    xcb_atom_t extentsAtom = atomNamed(connection, "_GTK_FRAME_EXTENTS");
    std::vector<Rect> windows;
    std::size_t childIndex = 0;
    for (auto& [frame, client] : frameAndClient) {
        if (client == XCB_WINDOW_NONE) {
            bool mine = ownChild[childIndex];
            xcb_window_t child = framed[childIndex++];
            if (!mine) continue;
            client = child;
        }
        auto outer = viewableFrame(connection, root, frame);
        if (!outer) continue;
        windows.push_back(*outer);
        if (client != frame) {
            auto inside = viewableFrame(connection, root, client);
            if (!inside) continue;
            windows.push_back(*inside);
            outer = inside;
        }
        // A window that draws its own decorations (GTK's client-side ones)
        // paints a shadow around itself inside its X window; its toolkit's
        // frame is the part within.
        if (auto drawn = withoutShadow(connection, client, *outer, extentsAtom)) windows.push_back(*drawn);
    }
    return windows;
}

std::optional<Rect> X11WindowAtPoint::clientFrame(pid_t pid, const std::string& title, double width, double height) {
    std::lock_guard lock(mutex_);
    xcb_connection_t* connection = connection_.live();
    if (!connection) return std::nullopt;
    xcb_window_t root = connection_.root();
    xcb_atom_t pidAtom = atomNamed(connection, "_NET_WM_PID");
    xcb_atom_t nameAtom = atomNamed(connection, "_NET_WM_NAME");
    xcb_atom_t utf8Atom = atomNamed(connection, "UTF8_STRING");

    std::optional<Rect> best;
    int bestScore = -1;
    int windows = 0;
    for (xcb_window_t top : frontFirst(connection, root)) {
        std::vector<xcb_window_t> candidates{top};
        for (auto child : childrenOf(connection, top)) candidates.push_back(child);
        for (xcb_window_t client : candidates) {
            if (windowPid(connection, client, pidAtom) != pid) continue;
            auto geometry = owned(xcb_get_geometry_reply(connection, xcb_get_geometry(connection, client), nullptr));
            auto origin = owned(xcb_translate_coordinates_reply(connection, xcb_translate_coordinates(connection, client, root, 0, 0), nullptr));
            if (!geometry || !origin) continue;
            ++windows;
            std::string name = windowTitle(connection, client, nameAtom, utf8Atom);
            int score = (name == title ? 2 : 0) + (geometry->width == width && geometry->height == height ? 1 : 0);
            if (score > bestScore) {
                bestScore = score;
                best = Rect{{static_cast<double>(origin->dst_x), static_cast<double>(origin->dst_y)},
                            {static_cast<double>(geometry->width), static_cast<double>(geometry->height)}};
            }
            break;
        }
    }
    if (bestScore <= 0 && windows > 1) return std::nullopt;
    return best;
}

}  // namespace velmo::linux_desktop
