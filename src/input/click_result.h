#pragma once

#include <optional>
#include <string>

#include "protocol/action_outcome.h"
#include "protocol/record_codec.h"

namespace velmo {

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
    // The shared outcome fields are appended after the click's own ones.
    static constexpr auto fields = std::tuple_cat(std::tuple{
        field("strategy", &Record::strategy),
        field("axElement", &Record::axElement),
        field("eventPointX", &Record::eventPointX),
        field("eventPointY", &Record::eventPointY),
        field("axTrust", &Record::axTrust),
    }, actionOutcomeFields<Record>());
};

}  // namespace velmo
