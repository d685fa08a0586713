#pragma once

// press_key: one key, alone or with Control and Shift, pressed for the
// process that has the active window. It answers with send_hotkey's record.

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "protocol/operations/send_hotkey.h"
#include "protocol/record_codec.h"

namespace velmo {

struct KeyPressRequestPayload {
    std::string key;
    std::optional<std::vector<std::string>> modifiers;
    std::int32_t targetPid = 0;  // required: the keys go to one application only
    std::optional<std::string> sessionId;
};

using KeyPressResult = HotkeyResult;

template <>
struct RecordFields<KeyPressRequestPayload> {
    using Record = KeyPressRequestPayload;
    static constexpr auto fields = std::tuple{
        field("key", &Record::key),
        field("modifiers", &Record::modifiers),
        field("targetPid", &Record::targetPid),
        field("sessionId", &Record::sessionId),
    };
};

}  // namespace velmo
