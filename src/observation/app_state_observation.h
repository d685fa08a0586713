#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "observation/app_state_records.h"
#include "observation/element_snapshot.h"
#include "observation/related_surface_record.h"
#include "platform/workspace.h"
#include "protocol/record_codec.h"

namespace velmo {

// Every member is optional; observeAppState reads an absent flag as false, so the smallest answer
// is the default.
struct AppStateRequestPayload {
    std::optional<std::string> appName;
    std::optional<std::string> bundleId;
    std::optional<std::string> windowTitle;
    std::optional<std::int32_t> targetPid;
    std::optional<std::string> sessionId;
    // Absent or empty means no expectation. Any other text must equal the current signature
    // exactly, or the call throws before an observation is registered.
    std::optional<std::string> expectedWindowSignature;
    std::optional<bool> includeRelatedWindows;
    std::optional<bool> includeTextValues;
    // Takes effect only together with includeRelatedWindows, because it is passed on only when
    // related surfaces are built.
    std::optional<bool> openOverlays;
};

struct AppStateRedaction {
    bool redacted = true;
    std::vector<std::string> rules;
    // Describes the main window's walk alone. True means that elements may be missing because the
    // count, the deadline or the depth limit was reached, or because a container gave only part of
    // its children.
    bool truncated = false;
    std::int64_t elementBudget = 0;
    // Counts listed elements, the window itself excluded. If it is below elementBudget while
    // truncated is set, something other than the element count cut the walk.
    std::int64_t elementsVisited = 0;
    std::int64_t maxDepth = 0;
};

struct AppStateResult {
    std::string stateId;
    std::string windowSignature;
    AppStateApp app;
    AppStateWindow window;
    // The window's children, not the window, each with its own children nested inside. An empty
    // list is accepted only for a window without a visible frame; otherwise the call throws.
    std::vector<AppStateElement> elements;
    std::vector<AppStateRelatedWindow> relatedWindows;
    AppStateRedaction redaction;
};

template <>
struct RecordFields<AppStateRequestPayload> {
    using Record = AppStateRequestPayload;
    static constexpr auto fields = std::tuple{
        field("appName", &Record::appName),
        field("bundleId", &Record::bundleId),
        field("windowTitle", &Record::windowTitle),
        field("targetPid", &Record::targetPid),
        field("sessionId", &Record::sessionId),
        field("expectedWindowSignature", &Record::expectedWindowSignature),
        field("includeRelatedWindows", &Record::includeRelatedWindows),
        field("includeTextValues", &Record::includeTextValues),
        field("openOverlays", &Record::openOverlays),
    };
};

template <>
struct RecordFields<AppStateRedaction> {
    using Record = AppStateRedaction;
    static constexpr auto fields = std::tuple{
        field("redacted", &Record::redacted),           field("rules", &Record::rules),         field("truncated", &Record::truncated),
        field("elementBudget", &Record::elementBudget), field("elementsVisited", &Record::elementsVisited), field("maxDepth", &Record::maxDepth),
    };
};

template <>
struct RecordFields<AppStateResult> {
    using Record = AppStateResult;
    static constexpr auto fields = std::tuple{
        field("stateId", &Record::stateId),   field("windowSignature", &Record::windowSignature), field("app", &Record::app),
        field("window", &Record::window),     field("elements", &Record::elements),               field("relatedWindows", &Record::relatedWindows),
        field("redaction", &Record::redaction),
    };
};

namespace AppStateExecutor {

// Throws axDenied without accessibility permission, targetIntercepted when the signature differs
// from the expected one, and osEventFailed when the window is gone or a visible window publishes
// no elements.
AppStateResult observeAppState(const AppStateRequestPayload& payload);

}  // namespace AppStateExecutor

// The application and window records, read fresh.
AppStateApp describeApp(const RunningApplication& application);
AppStateWindow describeWindow(const AXElement& window);

}  // namespace velmo
