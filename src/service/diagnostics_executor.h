#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "protocol/envelope.h"
#include "protocol/record_codec.h"

namespace velmo {

inline constexpr std::string_view serviceVersion = "0.1.0";
inline constexpr std::string_view trustedWord = "trusted";
inline constexpr std::string_view untrustedWord = "untrusted";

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

struct DiagnosticsReading {
    DiagnosticsPingResult result;
    IPCDiagnostics diagnostics;
};

class DiagnosticsExecutor {
public:
    // Wall-clock seconds at which the service started. Set once by the entry
    // before the listener exists; read without a lock afterwards.
    static void markStarted();
    static double startedAt();

    // One reading of the trust probes and the clock serves both the result
    // and the diagnostics object.
    static DiagnosticsReading ping();
};

}  // namespace velmo
