#pragma once

// The applications a client can ask for: the installed ones (desktop entries
// at the top level of the application folders) and the running ones, one
// item per path, a running process winning over its installed entry.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "protocol/record_codec.h"

namespace velmo {

struct AppInventoryItem {
    std::string name;
    std::optional<std::string> bundleId;
    std::optional<std::string> path;
    bool running = false;
    std::optional<std::int32_t> pid;
};

struct AppsListResult {
    std::vector<AppInventoryItem> apps;
};

template <>
struct RecordFields<AppInventoryItem> {
    using Record = AppInventoryItem;
    static constexpr auto fields = std::tuple{
        field("name", &Record::name), field("bundleId", &Record::bundleId), field("path", &Record::path),
        field("running", &Record::running), field("pid", &Record::pid),
    };
};

template <>
struct RecordFields<AppsListResult> {
    static constexpr auto fields = std::tuple{field("apps", &AppsListResult::apps)};
};

namespace AppInventory {

// Sorted by name, ignoring case, with the locale's collation.
AppsListResult listApps();

}  // namespace AppInventory

}  // namespace velmo
