#pragma once

// diagnostics.ping: the service's version, trust and uptime.

#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "protocol/record_codec.h"

namespace velmo {

struct DiagnosticsPingResult {
    std::string serviceVersion;
    std::string axTrust;
    std::optional<std::string> screenRecordingTrust;
    double uptimeSec = 0;
    std::vector<std::string> capabilities;
};

template <>
struct RecordFields<DiagnosticsPingResult> {
    static constexpr auto fields = std::tuple{
        field("serviceVersion", &DiagnosticsPingResult::serviceVersion),
        field("axTrust", &DiagnosticsPingResult::axTrust),
        field("screenRecordingTrust", &DiagnosticsPingResult::screenRecordingTrust),
        field("uptimeSec", &DiagnosticsPingResult::uptimeSec),
        field("capabilities", &DiagnosticsPingResult::capabilities),
    };
};

}  // namespace velmo
