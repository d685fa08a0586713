#pragma once

// observe_app_state: a bounded, redacted snapshot of an application's window
// (and, when asked, of its other windows and open menus).

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "protocol/boundary_rect.h"
#include "protocol/operations/app_state_records.h"
#include "protocol/record_codec.h"

namespace velmo {

struct AppStateRequestPayload {
    std::optional<std::string> appName;
    std::optional<std::string> bundleId;
    std::optional<std::string> windowTitle;
    std::optional<std::int32_t> targetPid;
    std::optional<std::string> sessionId;
    std::optional<std::string> expectedWindowSignature;
    std::optional<bool> includeRelatedWindows;
    std::optional<bool> includeTextValues;
    std::optional<bool> openOverlays;
    // An earlier observation of the same window: the answer says too what
    // changed since (AppStateResult::changes).
    std::optional<std::string> sinceStateId;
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
        field("sinceStateId", &Record::sinceStateId),
    };
};

struct AppStateElement {
    std::string elementId;
    std::string role;
    std::optional<std::string> label;
    std::optional<std::string> identifier;
    std::optional<std::string> valueSummary;
    std::optional<BoundaryRect> frame;
    std::vector<std::string> actions;
    std::optional<bool> enabled;
    std::optional<bool> focused;
    std::optional<bool> selected;
    std::vector<AppStateElement> children;
};

template <>
struct RecordFields<AppStateElement> {
    using Record = AppStateElement;
    static constexpr auto fields = std::tuple{
        field("elementId", &Record::elementId), field("role", &Record::role),         field("label", &Record::label),
        field("identifier", &Record::identifier), field("valueSummary", &Record::valueSummary), field("frame", &Record::frame),
        field("actions", &Record::actions),     field("enabled", &Record::enabled),   field("focused", &Record::focused),
        field("selected", &Record::selected),   field("children", &Record::children),
    };
};

struct AppStateRelatedWindow {
    std::string stateId;
    std::string windowSignature;
    std::string kind;
    std::optional<std::string> ownerAppName;
    std::optional<std::string> ownerBundleId;
    std::optional<std::int32_t> ownerPid;
    std::optional<std::string> title;
    std::optional<BoundaryRect> frame;
    std::optional<std::string> role;
    std::optional<std::string> subrole;
    std::vector<AppStateElement> elements;
};

struct AppStateRedaction {
    bool redacted = true;
    std::vector<std::string> rules;
    bool truncated = false;
    std::int64_t elementBudget = 0;
    std::int64_t elementsVisited = 0;
    std::int64_t maxDepth = 0;
};

// The window's elements that differ from an earlier observation of it,
// each told by where it stands in the tree: those added and those whose
// fields changed, with their new ids and fields and no children; the ids
// of those gone, as the earlier observation gave them.
struct AppStateChanges {
    std::string sinceStateId;
    std::vector<AppStateElement> added;
    std::vector<AppStateElement> changed;
    std::vector<std::string> removed;
};

template <>
struct RecordFields<AppStateChanges> {
    using Record = AppStateChanges;
    static constexpr auto fields = std::tuple{
        field("sinceStateId", &Record::sinceStateId),
        field("added", &Record::added),
        field("changed", &Record::changed),
        field("removed", &Record::removed),
    };
};

struct AppStateResult {
    std::string stateId;
    std::string windowSignature;
    AppStateApp app;
    AppStateWindow window;
    std::vector<AppStateElement> elements;
    std::vector<AppStateRelatedWindow> relatedWindows;
    AppStateRedaction redaction;
    // Only when sinceStateId named an observation of this window the
    // service still holds.
    std::optional<AppStateChanges> changes;
};

template <>
struct RecordFields<AppStateRelatedWindow> {
    using Record = AppStateRelatedWindow;
    static constexpr auto fields = std::tuple{
        field("stateId", &Record::stateId),   field("windowSignature", &Record::windowSignature), field("kind", &Record::kind),
        field("ownerAppName", &Record::ownerAppName), field("ownerBundleId", &Record::ownerBundleId), field("ownerPid", &Record::ownerPid),
        field("title", &Record::title),       field("frame", &Record::frame),                     field("role", &Record::role),
        field("subrole", &Record::subrole),   field("elements", &Record::elements),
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
        field("redaction", &Record::redaction),     field("changes", &Record::changes),
    };
};

}  // namespace velmo
