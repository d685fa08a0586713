#pragma once

// list_apps: the installed and the running applications.

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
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

}  // namespace velmo
