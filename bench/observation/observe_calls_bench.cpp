// The calls one observation makes of the target application, by kind and
// per element, read from the same code the service runs.
//
//   scripts/desktop-session build/bin/velmo-bench-observe-calls PID [ROUNDS [COMMAND]]
//
// COMMAND, when given, runs through the shell before every round after the
// first ("xdotool type x": what one typed character costs the next
// observation). bench/observation/observe_bench.py and mirror_bench.py run
// it beside their timings.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "observation/app_state_observation.h"
#include "platform/linux/atspi/transport/dbus_call_counts.h"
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
    const char* between = argc > 3 ? argv[3] : nullptr;
    for (int round = 1; round <= rounds; ++round) {
        if (between && round > 1) {
            if (std::system(between) != 0) std::fprintf(stderr, "the command between rounds failed\n");
            // What the application does with it is done on its next turns of its main loop.
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
        }
        linux_desktop::resetCallCounts();
        auto start = std::chrono::steady_clock::now();
        AppStateResult result = AppStateExecutor::observeAppState(payload);
        double milliseconds = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        double elements = static_cast<double>(result.redaction.elementsVisited);
        std::uint64_t total = 0;
        for (const auto& [kind, count] : linux_desktop::callCounts()) total += count;
        std::printf("calls round %d: %.0f elements, %llu calls, %.2f per element, %.1f ms\n", round, elements, static_cast<unsigned long long>(total),
                    elements > 0 ? static_cast<double>(total) / elements : 0.0, milliseconds);
        for (const auto& [kind, count] : linux_desktop::callCounts()) {
            std::printf("  %-60s %6llu  %.2f per element\n", kind.c_str(), static_cast<unsigned long long>(count), elements > 0 ? count / elements : 0.0);
        }
    }
    return 0;
}
