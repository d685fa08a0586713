#pragma once

// write_clipboard_image: an image file put on the clipboard.

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>

#include "protocol/action_outcome.h"
#include "protocol/record_codec.h"
#include "protocol/strategies.h"

namespace velmo {

struct ClipboardImageRequestPayload {
    std::string imagePath;
    std::optional<std::string> sessionId;
    std::optional<std::int32_t> targetPid;
};

struct ClipboardImageResult : ActionOutcome {
    std::string strategy = std::string(strategyName(Strategy::pasteboardImageFile));
    std::string fileExtension;
    std::int64_t byteCount = 0;
    std::int64_t changeCount = 0;
};

template <>
struct RecordFields<ClipboardImageRequestPayload> {
    using Record = ClipboardImageRequestPayload;
    static constexpr auto fields = std::tuple{
        field("imagePath", &Record::imagePath),
        field("sessionId", &Record::sessionId),
        field("targetPid", &Record::targetPid),
    };
};

template <>
struct RecordFields<ClipboardImageResult> {
    using Record = ClipboardImageResult;
    static constexpr auto fields = std::tuple_cat(std::tuple{
        field("strategy", &Record::strategy),
        field("fileExtension", &Record::fileExtension),
        field("byteCount", &Record::byteCount),
        field("changeCount", &Record::changeCount),
    }, actionOutcomeFields<Record>());
};

}  // namespace velmo
