#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "protocol/envelope.h"
#include "protocol/operations/diagnostics_ping.h"

namespace velmo {

inline constexpr std::string_view serviceVersion = "0.1.0";
inline constexpr std::string_view trustedWord = "trusted";
inline constexpr std::string_view untrustedWord = "untrusted";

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
