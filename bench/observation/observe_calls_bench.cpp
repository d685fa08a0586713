// The calls one observation makes of the target application, by kind and
// per element, read from the same code the service runs.
//
//   scripts/desktop-session build/bin/velmo-bench-observe-calls PID [ROUNDS]
//
// bench/observation/observe_bench.py runs it beside its timings.

#include <cstdio>
#include <cstdlib>
#include <string>

#include "observation/app_state_observation.h"
#include "platform/linux/atspi/dbus_call_counts.h"
#include "platform/linux/linux_platform.h"
#include "platform/platform.h"

using namespace velmo;

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: velmo-bench-observe-calls PID [ROUNDS]\n");
        return 2;
    }
    installPlatform(linux_desktop::makeLinuxPlatform());
    AppStateRequestPayload payload;
    payload.targetPid = std::atoi(argv[1]);
    int rounds = argc > 2 ? std::atoi(argv[2]) : 1;
    for (int round = 1; round <= rounds; ++round) {
        linux_desktop::resetCallCounts();
        AppStateResult result = AppStateExecutor::observeAppState(payload);
        double elements = static_cast<double>(result.redaction.elementsVisited);
        std::uint64_t total = 0;
        for (const auto& [kind, count] : linux_desktop::callCounts()) total += count;
        std::printf("calls round %d: %.0f elements, %llu calls, %.2f per element\n", round, elements, static_cast<unsigned long long>(total),
                    elements > 0 ? static_cast<double>(total) / elements : 0.0);
        for (const auto& [kind, count] : linux_desktop::callCounts()) {
            std::printf("  %-60s %6llu  %.2f per element\n", kind.c_str(), static_cast<unsigned long long>(count), elements > 0 ? count / elements : 0.0);
        }
    }
    return 0;
}
