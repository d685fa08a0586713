// One frame's payload through the dispatch of every kind on the fake
// desktop: every payload gets a response, valid JSON with the envelope's
// fields.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "fake/fake_desktop.h"
#include "input/foreground_input_coordinator.h"
#include "protocol/json_text.h"
#include "service/diagnostics_executor.h"
#include "service/dispatch_table.h"

namespace {

void installDesktop() {
    // Kept for the life of the process, like the service's own platform.
    static velmo::fake::FakeDesktop* const desktop = [] {
        auto* made = new velmo::fake::FakeDesktop(velmo::fake::FakeDesktop::install());
        velmo::DiagnosticsExecutor::markStarted();
        char pattern[] = "/tmp/velmo-fuzz.XXXXXX";
        velmo::ForegroundInputCoordinator::redirectLockPathForTests(std::string(::mkdtemp(pattern)) + "/foreground-input.lock");
        return made;
    }();
    (void)desktop;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    installDesktop();
    std::string answer = velmo::handleFramePayload(std::string_view(reinterpret_cast<const char*>(data), size));
    velmo::JSONValue response = velmo::readJSON(answer);
    if (!response.contains("ok") || !response.contains("kind") || !response.contains("requestId")) std::abort();
    return 0;
}
