#pragma once

// observe_desktop_context_summary: the frontmost application and window,
// from metadata alone.

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "protocol/boundary_rect.h"
#include "protocol/record_codec.h"

namespace velmo {

struct DesktopContextSelectedFileSummary {
    std::string displayName;
    std::string kind;
    std::int64_t count = 0;
    std::optional<std::string> redactedPathHint;
};

// A monitor that shows part of the screen: where, in the screen's pixels,
// and at which scale the desktop draws there.
struct DesktopContextMonitor {
    std::string name;
    BoundaryRect frame;
    double scale = 1;
    bool primary = false;
};

struct DesktopContextSummaryResult {
    std::optional<std::string> foregroundApp;
    std::optional<std::string> foregroundBundleId;
    std::optional<std::string> foregroundWindowTitle;
    std::optional<BoundaryRect> foregroundWindowFrame;
    std::optional<std::int32_t> foregroundPid;
    std::optional<std::string> windowSignature;
    std::string activeSurface;
    std::string surfaceConfidence;
    std::string reason;
    std::vector<DesktopContextSelectedFileSummary> selectedFiles;
    std::string capturedAt;
    std::string evidencePolicy;
    std::string permissionOwner;
    std::vector<DesktopContextMonitor> monitors;
};

template <>
struct RecordFields<DesktopContextSelectedFileSummary> {
    using Record = DesktopContextSelectedFileSummary;
    static constexpr auto fields = std::tuple{
        field("displayName", &Record::displayName), field("kind", &Record::kind), field("count", &Record::count),
        field("redactedPathHint", &Record::redactedPathHint),
    };
};

template <>
struct RecordFields<DesktopContextMonitor> {
    using Record = DesktopContextMonitor;
    static constexpr auto fields = std::tuple{
        field("name", &Record::name), field("frame", &Record::frame), field("scale", &Record::scale), field("primary", &Record::primary),
    };
};

template <>
struct RecordFields<DesktopContextSummaryResult> {
    using Record = DesktopContextSummaryResult;
    static constexpr auto fields = std::tuple{
        field("foregroundApp", &Record::foregroundApp),
        field("foregroundBundleId", &Record::foregroundBundleId),
        field("foregroundWindowTitle", &Record::foregroundWindowTitle),
        field("foregroundWindowFrame", &Record::foregroundWindowFrame),
        field("foregroundPid", &Record::foregroundPid),
        field("windowSignature", &Record::windowSignature),
        field("activeSurface", &Record::activeSurface),
        field("surfaceConfidence", &Record::surfaceConfidence),
        field("reason", &Record::reason),
        field("selectedFiles", &Record::selectedFiles),
        field("capturedAt", &Record::capturedAt),
        field("evidencePolicy", &Record::evidencePolicy),
        field("permissionOwner", &Record::permissionOwner),
        field("monitors", &Record::monitors),
    };
};

}  // namespace velmo
