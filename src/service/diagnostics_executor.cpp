/*
 * Records when the service started and answers ping with version, trust states and uptime. Each
 * probe is read once, so result and diagnostics agree.
 */
#include "service/diagnostics_executor.h"

#include <atomic>

#include "platform/platform.h"

namespace velmo {

namespace {

// Built on first use, so platform() is not called during static initialisation. markStarted() then
// overwrites the initial reading.
std::atomic<double>& startTime() {
    static std::atomic<double> value{platform().clock->now()};
    return value;
}

std::string trustWord(bool trusted) { return std::string(trusted ? trustedWord : untrustedWord); }

}  // namespace

void DiagnosticsExecutor::markStarted() { startTime().store(platform().clock->now()); }

double DiagnosticsExecutor::startedAt() { return startTime().load(); }

DiagnosticsReading DiagnosticsExecutor::ping() {
    Platform& desktop = platform();
    double now = desktop.clock->now();
    std::string axTrust = trustWord(desktop.accessibility->isProcessTrusted());
    std::string screenRecordingTrust = trustWord(desktop.events->screenCaptureAllowed());
    // Seconds, as the difference of two readings of the same clock.
    double uptime = now - startedAt();

    DiagnosticsReading reading;
    reading.result = {std::string(serviceVersion), axTrust, screenRecordingTrust, uptime,
                      {"element_execution_mode_v1", "foreground_input_lock_v1"}};
    reading.diagnostics = {std::string(serviceVersion), axTrust, screenRecordingTrust, uptime, std::nullopt};
    return reading;
}

}  // namespace velmo
