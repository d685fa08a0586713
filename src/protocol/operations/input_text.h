#pragma once

// input_text: text typed into the focused element.

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>

#include "protocol/action_outcome.h"
#include "protocol/record_codec.h"

namespace velmo {

struct TextInputRequestPayload {
    std::string text;
    std::optional<bool> submitAfterInput;
    std::optional<std::string> sessionId;
    std::optional<std::int32_t> targetPid;
};

struct TextInputResult : ActionOutcome {
    std::string strategy;
    std::int64_t scalarCount = 0;
    std::string axTrust = "trusted";
};

template <>
struct RecordFields<TextInputRequestPayload> {
    using Record = TextInputRequestPayload;
    static constexpr auto fields = std::tuple{
        field("text", &Record::text),
        field("submitAfterInput", &Record::submitAfterInput),
        field("sessionId", &Record::sessionId),
        field("targetPid", &Record::targetPid),
    };
};

template <>
struct RecordFields<TextInputResult> {
    using Record = TextInputResult;
    static constexpr auto fields = std::tuple_cat(std::tuple{
        field("strategy", &Record::strategy),
        field("scalarCount", &Record::scalarCount),
        field("axTrust", &Record::axTrust),
    }, actionOutcomeFields<Record>());
};

}  // namespace velmo
