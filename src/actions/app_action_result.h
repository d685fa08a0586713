#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "observation/app_state_records.h"
#include "platform/accessibility.h"
#include "platform/workspace.h"
#include "protocol/action_outcome.h"
#include "protocol/record_codec.h"
#include "protocol/strategies.h"

namespace velmo {

// The fixed texts of application results.
namespace app_action_text {
inline constexpr std::string_view completedStatus = "completed";
inline constexpr std::string_view windowMissing = "window_missing";
inline constexpr std::string_view summarySeparator = " / ";
}  // namespace app_action_text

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

// The result for an application and the window found for it, if any; the
// window's title, frame, role and subrole are read here.
AppActionResult appActionResult(std::string_view status, Strategy strategy, const RunningApplication& application,
                                const std::optional<AXElement>& window);

// The other window as a result names it: its title and its process's record.
AppActionOtherWindow otherWindowRecord(const DesktopWindow& window, const RunningApplication& owner);

}  // namespace velmo
