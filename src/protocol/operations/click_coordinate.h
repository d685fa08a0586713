#pragma once

// click_coordinate: a click at a point inside the hot zone the client
// confirmed, and what it reached.

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>

#include "protocol/action_outcome.h"
#include "protocol/boundary_rect.h"
#include "protocol/record_codec.h"

namespace velmo {

struct ClickRequestPayload {
    // The confirmed hot zone, with the shape of every boundary rectangle.
    using BoundaryRect = velmo::BoundaryRect;

    BoundaryRect boundary;
    double x = 0;
    double y = 0;
    double eventPointX = 0;
    double eventPointY = 0;
    std::string button;
    std::int64_t clickCount = 0;
    std::optional<std::string> sessionId;
    std::optional<std::int32_t> expectedTargetPid;
};

template <>
struct RecordFields<ClickRequestPayload> {
    using Record = ClickRequestPayload;
    static constexpr auto fields = std::tuple{
        field("boundary", &Record::boundary),
        field("x", &Record::x),
        field("y", &Record::y),
        field("eventPointX", &Record::eventPointX),
        field("eventPointY", &Record::eventPointY),
        field("button", &Record::button),
        field("clickCount", &Record::clickCount),
        field("sessionId", &Record::sessionId),
        field("expectedTargetPid", &Record::expectedTargetPid),
    };
};

struct ClickResult : HitTestedOutcome {
    std::string strategy;
    std::optional<std::string> axElement;
    double eventPointX = 0;
    double eventPointY = 0;
    std::string axTrust = "trusted";
};

template <>
struct RecordFields<ClickResult> {
    using Record = ClickResult;
    static constexpr auto fields = std::tuple_cat(std::tuple{
        field("strategy", &Record::strategy),
        field("axElement", &Record::axElement),
        field("eventPointX", &Record::eventPointX),
        field("eventPointY", &Record::eventPointY),
        field("axTrust", &Record::axTrust),
    }, actionOutcomeFields<Record>());
};

}  // namespace velmo
