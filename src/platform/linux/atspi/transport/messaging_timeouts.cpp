#include "platform/linux/atspi/transport/messaging_timeouts.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace velmo::linux_desktop::messaging_timeouts {

namespace {

// Innermost last; as deep as actions nest, which is two or three.
thread_local std::vector<std::pair<std::string, int>> held;

auto lastFor(const std::string& busName) {
    return std::find_if(held.rbegin(), held.rend(), [&](const auto& entry) { return entry.first == busName; });
}

}  // namespace

void set(const std::string& busName, int milliseconds) { held.emplace_back(busName, milliseconds); }

void clear(const std::string& busName) {
    if (auto found = lastFor(busName); found != held.rend()) held.erase(std::next(found).base());
}

std::optional<int> of(const std::string& busName) {
    auto found = lastFor(busName);
    if (found == held.rend()) return std::nullopt;
    return found->second;
}

}  // namespace velmo::linux_desktop::messaging_timeouts
