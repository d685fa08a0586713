// A connection's bytes, as a client could send them, through the frame
// reader and the dispatch of every kind on the fake desktop: every frame is
// answered or the connection ends; nothing crashes, hangs or leaks.

#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "fake/fake_desktop.h"
#include "input/foreground_input_coordinator.h"
#include "protocol/ipc_framing.h"
#include "service/diagnostics_executor.h"
#include "service/dispatch_table.h"

namespace {

// Inputs larger than a socket buffer would block the writer; frames above
// that size are the listener's own test.
constexpr std::size_t largestInput = 128 * 1024;

velmo::fake::FakeDesktop& desktop() {
    static velmo::fake::FakeDesktop* installed = [] {
        auto* made = new velmo::fake::FakeDesktop(velmo::fake::FakeDesktop::install());
        velmo::DiagnosticsExecutor::markStarted();
        char pattern[] = "/tmp/velmo-fuzz.XXXXXX";
        velmo::ForegroundInputCoordinator::redirectLockPathForTests(std::string(::mkdtemp(pattern)) + "/foreground-input.lock");
        return made;
    }();
    return *installed;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    desktop();
    if (size > largestInput) return 0;
    int ends[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) std::abort();
    int bufferSize = static_cast<int>(largestInput * 2);
    ::setsockopt(ends[0], SOL_SOCKET, SO_SNDBUF, &bufferSize, sizeof bufferSize);
    ::setsockopt(ends[1], SOL_SOCKET, SO_RCVBUF, &bufferSize, sizeof bufferSize);
    (void)velmo::writeAll(ends[0], std::string_view(reinterpret_cast<const char*>(data), size));
    ::shutdown(ends[0], SHUT_WR);
    while (auto header = velmo::readExactly(ends[1], velmo::frameHeaderLength)) {
        std::uint32_t length = velmo::IPCFraming::decodeLength(header.bytes);
        if (length > velmo::maximumInboundPayloadLength) break;
        auto body = velmo::readExactly(ends[1], length, std::chrono::milliseconds(100));
        if (!body) break;
        std::string answer = velmo::handleFramePayload(body.bytes);
        if (answer.empty()) std::abort();
    }
    ::close(ends[0]);
    ::close(ends[1]);
    return 0;
}
