#pragma once

#include <optional>
#include <string>

#include "protocol/action_outcome.h"
#include "protocol/record_codec.h"

namespace velmo {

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
