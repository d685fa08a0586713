#pragma once

// The application and window records of observations and of the application
// operations.

#include <cstdint>
#include <optional>
#include <string>

#include "protocol/boundary_rect.h"
#include "protocol/record_codec.h"

namespace velmo {

// An application, in observations and application results.
struct AppStateApp {
    std::optional<std::string> appName;
    std::optional<std::string> bundleId;
    std::optional<std::int32_t> pid;
    std::optional<std::string> path;
};

// A window, in observations and application results.
struct AppStateWindow {
    std::optional<std::string> title;
    std::optional<BoundaryRect> frame;
    std::optional<std::string> role;
    std::optional<std::string> subrole;
};

template <>
struct RecordFields<AppStateApp> {
    static constexpr auto fields = std::tuple{
        field("appName", &AppStateApp::appName),
        field("bundleId", &AppStateApp::bundleId),
        field("pid", &AppStateApp::pid),
        field("path", &AppStateApp::path),
    };
};

template <>
struct RecordFields<AppStateWindow> {
    static constexpr auto fields = std::tuple{
        field("title", &AppStateWindow::title),
        field("frame", &AppStateWindow::frame),
        field("role", &AppStateWindow::role),
        field("subrole", &AppStateWindow::subrole),
    };
};

}  // namespace velmo
