#pragma once

// activate_app and recover_app_window: an application brought to the front,
// started when it does not run, given a window when it shows none;
// open_gui_harness answers with the same result record.

#include <optional>
#include <string>
#include <tuple>

#include "protocol/action_outcome.h"
#include "protocol/operations/app_state_records.h"
#include "protocol/record_codec.h"

namespace velmo {

struct AppTargetPayload {
    std::optional<std::string> appName;
    std::optional<std::string> bundleId;
    std::optional<std::string> path;
    std::optional<std::string> reason;  // accepted, not used
};

template <>
struct RecordFields<AppTargetPayload> {
    using Record = AppTargetPayload;
    static constexpr auto fields = std::tuple{
        field("appName", &Record::appName), field("bundleId", &Record::bundleId), field("path", &Record::path), field("reason", &Record::reason),
    };
};

// A window another process showed while the application showed none of
// its own: a prompt the application waits behind, for instance.
struct AppActionOtherWindow {
    std::optional<std::string> title;
    AppStateApp app;
};

template <>
struct RecordFields<AppActionOtherWindow> {
    using Record = AppActionOtherWindow;
    static constexpr auto fields = std::tuple{field("title", &Record::title), field("app", &Record::app)};
};

// What activating, recovering or showing an application achieved. Failures
// are errors, so a result always reads "completed"; a missing window is
// reported in verified and blockerCode instead.
struct AppActionResult : ActionOutcome {
    std::string status;
    std::string strategy;
    std::optional<AppStateApp> app;
    std::optional<AppStateWindow> window;
    std::optional<AppActionOtherWindow> otherWindow;
};

template <>
struct RecordFields<AppActionResult> {
    using Record = AppActionResult;
    static constexpr auto fields = std::tuple_cat(std::tuple{
        field("status", &Record::status),
        field("strategy", &Record::strategy),
        field("app", &Record::app),
        field("window", &Record::window),
        field("otherWindow", &Record::otherWindow),
    }, actionOutcomeFields<Record>());
};

}  // namespace velmo
