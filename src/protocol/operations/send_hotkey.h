#pragma once

// send_hotkey: one of the few shortcuts the protocol names. press_key
// answers with its result record.

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "protocol/action_outcome.h"
#include "protocol/record_codec.h"

namespace velmo {

struct HotkeyRequestPayload {
    std::string key;
    std::optional<std::vector<std::string>> modifiers;
    std::optional<std::string> sessionId;
    std::optional<std::int32_t> targetPid;
};

struct HotkeyResult : ActionOutcome {
    std::string strategy;
    std::string key;
    std::vector<std::string> modifiers;
    std::string axTrust = "trusted";
};

template <>
struct RecordFields<HotkeyRequestPayload> {
    using Record = HotkeyRequestPayload;
    static constexpr auto fields = std::tuple{
        field("key", &Record::key),
        field("modifiers", &Record::modifiers),
        field("sessionId", &Record::sessionId),
        field("targetPid", &Record::targetPid),
    };
};

template <>
struct RecordFields<HotkeyResult> {
    using Record = HotkeyResult;
    static constexpr auto fields = std::tuple_cat(std::tuple{
        field("strategy", &Record::strategy),
        field("key", &Record::key),
        field("modifiers", &Record::modifiers),
        field("axTrust", &Record::axTrust),
    }, actionOutcomeFields<Record>());
};

}  // namespace velmo
