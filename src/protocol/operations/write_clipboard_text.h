#pragma once

// write_clipboard_text: text put on the clipboard.

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>

#include "protocol/action_outcome.h"
#include "protocol/record_codec.h"
#include "protocol/strategies.h"

namespace velmo {

struct ClipboardTextRequestPayload {
    std::string text;
    std::optional<std::string> sessionId;
    std::optional<std::int32_t> targetPid;
};

struct ClipboardTextResult : ActionOutcome {
    std::string strategy = std::string(strategyName(Strategy::pasteboardText));
    std::int64_t charCount = 0;
    std::int64_t byteCount = 0;
    std::int64_t changeCount = 0;
};

template <>
struct RecordFields<ClipboardTextRequestPayload> {
    using Record = ClipboardTextRequestPayload;
    static constexpr auto fields = std::tuple{
        field("text", &Record::text),
        field("sessionId", &Record::sessionId),
        field("targetPid", &Record::targetPid),
    };
};

template <>
struct RecordFields<ClipboardTextResult> {
    using Record = ClipboardTextResult;
    static constexpr auto fields = std::tuple_cat(std::tuple{
        field("strategy", &Record::strategy),
        field("charCount", &Record::charCount),
        field("byteCount", &Record::byteCount),
        field("changeCount", &Record::changeCount),
    }, actionOutcomeFields<Record>());
};

}  // namespace velmo
