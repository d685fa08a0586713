#include "platform/linux/x11/monitors.h"

#include <xcb/randr.h>
#include <xcb/xcb.h>

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string>

#include "platform/linux/x11/xcb_reply.h"

namespace velmo::linux_desktop {

namespace {

constexpr double baseResolution = 96;
constexpr std::string_view dpiResource = "Xft.dpi:";

template <class Reply>
XcbReply<Reply> owned(Reply* reply) {
    return XcbReply<Reply>(reply);
}

std::string atomName(xcb_connection_t* connection, xcb_atom_t atom) {
    auto reply = owned(xcb_get_atom_name_reply(connection, xcb_get_atom_name(connection, atom), nullptr));
    if (!reply) return {};
    return std::string(xcb_get_atom_name_name(reply.get()), static_cast<std::size_t>(xcb_get_atom_name_name_length(reply.get())));
}

std::string rootResources(xcb_connection_t* connection, xcb_window_t root) {
    auto reply = owned(xcb_get_property_reply(connection, xcb_get_property(connection, 0, root, XCB_ATOM_RESOURCE_MANAGER, XCB_ATOM_STRING, 0, 65536),
                                              nullptr));
    if (!reply || reply->format != 8) return {};
    return std::string(static_cast<const char*>(xcb_get_property_value(reply.get())), static_cast<std::size_t>(xcb_get_property_value_length(reply.get())));
}

}  // namespace

double announcedScale(std::string_view resources) {
    for (std::size_t start = 0; start < resources.size();) {
        std::size_t end = resources.find('\n', start);
        std::string_view line = resources.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        start = end == std::string_view::npos ? resources.size() : end + 1;
        if (line.substr(0, dpiResource.size()) != dpiResource) continue;
        std::string value(line.substr(dpiResource.size()));
        char* parsed = nullptr;
        double dpi = std::strtod(value.c_str(), &parsed);
        if (parsed == value.c_str() || !std::isfinite(dpi) || dpi <= 0) return 1;
        return dpi / baseResolution;
    }
    return 1;
}

std::vector<Monitor> X11Monitors::monitors() {
    std::lock_guard lock(mutex_);
    xcb_connection_t* connection = connection_.live();
    if (!connection) return {};
    xcb_window_t root = connection_.root();
    auto reply = owned(xcb_randr_get_monitors_reply(connection, xcb_randr_get_monitors(connection, root, 1), nullptr));
    if (!reply) return {};
    double scale = announcedScale(rootResources(connection, root));
    std::vector<Monitor> monitors;
    for (auto each = xcb_randr_get_monitors_monitors_iterator(reply.get()); each.rem; xcb_randr_monitor_info_next(&each)) {
        const xcb_randr_monitor_info_t& info = *each.data;
        monitors.push_back({atomName(connection, info.name),
                            {{static_cast<double>(info.x), static_cast<double>(info.y)}, {static_cast<double>(info.width), static_cast<double>(info.height)}},
                            scale,
                            info.primary != 0});
    }
    return monitors;
}

}  // namespace velmo::linux_desktop
