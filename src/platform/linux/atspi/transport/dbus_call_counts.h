#pragma once

// How many calls the service made of each kind ("org.a11y.atspi.Accessible
// GetRole", "org.freedesktop.DBus.Properties Get Name"), process-wide, so
// that a benchmark can say what one observation costs the application.

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

namespace velmo::linux_desktop {

void countCall(std::string_view interfaceName, std::string_view method, std::string_view detail = {});
std::map<std::string, std::uint64_t> callCounts();
void resetCallCounts();

}  // namespace velmo::linux_desktop
