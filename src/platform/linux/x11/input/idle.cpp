/*
 * Measures the user's idle time as the smallest idle counter among real input devices.
 * physicalDevices() collects the ids from XInput 2, idleCounters() matches them to SYNC counters
 * by the number in the counter's name, and counterSeconds() reads each match. Nothing is cached,
 * so a device plugged in between two calls is picked up. A failed device list, counter list or
 * counter read contributes nothing to the minimum.
 */
#include "platform/linux/x11/input/idle.h"

#include <xcb/sync.h>
#include <xcb/xcb.h>
#include <xcb/xinput.h>

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>

#include "platform/linux/x11/xcb_reply.h"
#include "platform/linux/x11/input/connection.h"

namespace velmo::linux_desktop {

namespace {

// Neutral start for std::min: a counter that cannot be read never lowers the result.
constexpr double unmeasured = std::numeric_limits<double>::infinity();
constexpr std::string_view idleCounterPrefix = "DEVICEIDLETIME ";


// Master devices are left out because they merge the input of their slaves, XTest's included. A
// floating slave is detached from a master but is still a device of its own.
bool isSlave(std::uint16_t type) {
    return type == XCB_INPUT_DEVICE_TYPE_SLAVE_POINTER || type == XCB_INPUT_DEVICE_TYPE_SLAVE_KEYBOARD || type == XCB_INPUT_DEVICE_TYPE_FLOATING_SLAVE;
}

// The argument 1 is only_if_exists: an unknown name gives no atom instead of creating one on the
// server.
xcb_atom_t existingAtom(xcb_connection_t* connection, std::string_view name) {
    XcbReply<xcb_intern_atom_reply_t> reply(
        xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 1, static_cast<std::uint16_t>(name.size()), name.data()), nullptr));
    return reply ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
}

// The server marks its XTest devices with this property; older servers only
// by the name "… XTEST pointer" / "… XTEST keyboard".
bool isXTestDevice(xcb_connection_t* connection, xcb_input_device_id_t device, std::string_view name, xcb_atom_t xtestProperty) {
    if (name.find("XTEST") != std::string_view::npos) return true;
    if (xtestProperty == XCB_ATOM_NONE) return false;
    // Reads one 32-bit unit at most, since only the type matters: it is None when the device lacks
    // the property.
    XcbReply<xcb_input_xi_get_property_reply_t> reply(xcb_input_xi_get_property_reply(
        connection, xcb_input_xi_get_property(connection, device, 0, xtestProperty, XCB_ATOM_ANY, 0, 1), nullptr));
    return reply && reply->type != XCB_ATOM_NONE;
}

std::set<int> physicalDevices(xcb_connection_t* connection) {
    std::set<int> devices;
    XcbReply<xcb_input_xi_query_device_reply_t> reply(
        xcb_input_xi_query_device_reply(connection, xcb_input_xi_query_device(connection, XCB_INPUT_DEVICE_ALL), nullptr));
    if (!reply) return devices;
    xcb_atom_t xtestProperty = existingAtom(connection, "XTEST Device");
    for (auto info = xcb_input_xi_query_device_infos_iterator(reply.get()); info.rem; xcb_input_xi_device_info_next(&info)) {
        std::string_view name(xcb_input_xi_device_info_name(info.data), xcb_input_xi_device_info_name_length(info.data));
        if (isSlave(info.data->type) && !isXTestDevice(connection, info.data->deviceid, name, xtestProperty)) devices.insert(info.data->deviceid);
    }
    return devices;
}

// Device id → its idle counter, for the devices asked about.
std::map<int, xcb_sync_counter_t> idleCounters(xcb_connection_t* connection, const std::set<int>& devices) {
    std::map<int, xcb_sync_counter_t> counters;
    XcbReply<xcb_sync_list_system_counters_reply_t> reply(
        xcb_sync_list_system_counters_reply(connection, xcb_sync_list_system_counters(connection), nullptr));
    if (!reply) return counters;
    for (auto counter = xcb_sync_list_system_counters_counters_iterator(reply.get()); counter.rem; xcb_sync_systemcounter_next(&counter)) {
        std::string_view name(xcb_sync_systemcounter_name(counter.data), xcb_sync_systemcounter_name_length(counter.data));
        if (!name.starts_with(idleCounterPrefix)) continue;
        // "DEVICEIDLETIME 11" gives 11. The copy into a string supplies the terminating zero that
        // atoi needs and the view lacks.
        int device = std::atoi(std::string(name.substr(idleCounterPrefix.size())).c_str());
        if (devices.contains(device)) counters.emplace(device, counter.data->counter);
    }
    return counters;
}

double counterSeconds(xcb_connection_t* connection, xcb_sync_counter_t counter) {
    XcbReply<xcb_sync_query_counter_reply_t> reply(xcb_sync_query_counter_reply(connection, xcb_sync_query_counter(connection, counter), nullptr));
    if (!reply) return unmeasured;
    // SYNC sends a signed 64-bit value in two halves, lo being unsigned so that it cannot disturb
    // the high bits. With hi 0 and lo 2500 the result is 2.5 seconds.
    auto milliseconds = (static_cast<std::int64_t>(reply->counter_value.hi) << 32) | reply->counter_value.lo;
    return static_cast<double>(milliseconds) / 1000.0;
}

}  // namespace

double secondsSincePhysicalInput(X11InputConnection& connection) {
    xcb_connection_t* live = connection.live();
    // live() has to come first, as it refreshes the flags behind canMeasureIdle().
    if (!live || !connection.canMeasureIdle()) return unmeasured;
    double idle = unmeasured;
    for (const auto& [device, counter] : idleCounters(live, physicalDevices(live))) idle = std::min(idle, counterSeconds(live, counter));
    return idle;
}

}  // namespace velmo::linux_desktop
