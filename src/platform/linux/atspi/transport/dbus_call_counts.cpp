#include "platform/linux/atspi/transport/dbus_call_counts.h"

#include <mutex>

namespace velmo::linux_desktop {

namespace {

std::mutex countsMutex;
std::map<std::string, std::uint64_t>& counts() {
    static std::map<std::string, std::uint64_t> table;
    return table;
}

}  // namespace

void countCall(std::string_view interfaceName, std::string_view method, std::string_view detail) {
    std::string key = std::string(interfaceName) + " " + std::string(method);
    if (!detail.empty()) key += " " + std::string(detail);
    std::lock_guard lock(countsMutex);
    ++counts()[key];
}

std::map<std::string, std::uint64_t> callCounts() {
    std::lock_guard lock(countsMutex);
    return counts();
}

void resetCallCounts() {
    std::lock_guard lock(countsMutex);
    counts().clear();
}

}  // namespace velmo::linux_desktop
