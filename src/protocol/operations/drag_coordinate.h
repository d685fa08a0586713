#pragma once

// drag_coordinate: a drag between two points inside the hot zone, or
// between the centres of two observed elements.

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>

#include "protocol/action_outcome.h"
#include "protocol/boundary_rect.h"
#include "protocol/record_codec.h"

namespace velmo {

// Every coordinate and the duration are required, and checked, for both
// kinds of drag; an element-derived drag then uses the elements' centres
// instead of the event points.
struct DragRequestPayload {
    BoundaryRect boundary;
    double fromX = 0;
    double fromY = 0;
    double toX = 0;
    double toY = 0;
    double eventFromX = 0;
    double eventFromY = 0;
    double eventToX = 0;
    double eventToY = 0;
    std::uint64_t durationMs = 0;
    std::optional<std::string> sessionId;
    std::optional<std::int32_t> expectedTargetPid;
    std::optional<std::string> appName;
    std::optional<std::string> bundleId;
    std::optional<std::string> windowTitle;
    std::optional<std::string> stateId;
    std::optional<std::string> sourceElementId;
    std::optional<std::string> targetElementId;
    std::optional<std::string> expectedWindowSignature;
};

template <>
struct RecordFields<DragRequestPayload> {
    using Record = DragRequestPayload;
    static constexpr auto fields = std::tuple{
        field("boundary", &Record::boundary),
        field("fromX", &Record::fromX),
        field("fromY", &Record::fromY),
        field("toX", &Record::toX),
        field("toY", &Record::toY),
        field("eventFromX", &Record::eventFromX),
        field("eventFromY", &Record::eventFromY),
        field("eventToX", &Record::eventToX),
        field("eventToY", &Record::eventToY),
        field("durationMs", &Record::durationMs),
        field("sessionId", &Record::sessionId),
        field("expectedTargetPid", &Record::expectedTargetPid),
        field("appName", &Record::appName),
        field("bundleId", &Record::bundleId),
        field("windowTitle", &Record::windowTitle),
        field("stateId", &Record::stateId),
        field("sourceElementId", &Record::sourceElementId),
        field("targetElementId", &Record::targetElementId),
        field("expectedWindowSignature", &Record::expectedWindowSignature),
    };
};

struct DragResult : HitTestedOutcome {
    std::string strategy;
    std::optional<std::string> axElement;
    double eventFromX = 0;
    double eventFromY = 0;
    double eventToX = 0;
    double eventToY = 0;
    std::string axTrust = "trusted";
};

template <>
struct RecordFields<DragResult> {
    using Record = DragResult;
    static constexpr auto fields = std::tuple_cat(std::tuple{
        field("strategy", &Record::strategy),
        field("axElement", &Record::axElement),
        field("eventFromX", &Record::eventFromX),
        field("eventFromY", &Record::eventFromY),
        field("eventToX", &Record::eventToX),
        field("eventToY", &Record::eventToY),
        field("axTrust", &Record::axTrust),
    }, actionOutcomeFields<Record>());
};

}  // namespace velmo
