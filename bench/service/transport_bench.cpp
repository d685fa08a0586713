// Transport benchmark: the real service against an echo server with the same
// framing, run in the same invocation, so the figures are ratios that hold
// on any machine.
//
//   velmo-bench-transport   (run inside scripts/desktop-session for the real
//                            trust probes; without a desktop they answer fast)

#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "protocol/envelope.h"
#include "protocol/ipc_framing.h"
#include "service/ipc_listener.h"
#include "protocol/json_text.h"
#include "socket_client.h"
#include "temporary_directory.h"

namespace {

using Clock = std::chrono::steady_clock;
using velmo::testing::SocketClient;

// Keeps fractions of a microsecond, since the duration is held as a double.
double microsecondsSince(Clock::time_point start) { return std::chrono::duration<double, std::micro>(Clock::now() - start).count(); }

struct Latency {
    double median = 0;
    double p99 = 0;
};

// Sends the requests one after another over a single connection, so a sample is one full round
// trip with no queueing behind this client's own requests.
Latency roundTrips(const std::string& path, const std::string& request, int count) {
    SocketClient client(path);
    std::vector<double> samples;
    samples.reserve(count);
    // These 200 requests are not recorded, which keeps the cost of the first exchanges out of the
    // figures.
    for (int warmup = 0; warmup < 200; ++warmup) client.request(request);
    for (int index = 0; index < count; ++index) {
        auto start = Clock::now();
        client.request(request);
        samples.push_back(microsecondsSince(start));
    }
    std::sort(samples.begin(), samples.end());
    // Integer indexes into the sorted samples: with 5000 of them the median is index 2500 and the
    // p99 index 4950. The count must be at least 1.
    return {samples[samples.size() / 2], samples[samples.size() * 99 / 100]};
}

// Counts answered requests over several connections at once, each with its own thread that sends
// its next request as soon as the last one returns.
double throughput(const std::string& path, const std::string& request, int connections, std::chrono::milliseconds duration) {
    std::atomic<long> completed{0};
    std::atomic<bool> stop{false};
    std::vector<std::thread> threads;
    for (int index = 0; index < connections; ++index) {
        threads.emplace_back([&] {
            SocketClient client(path);
            while (!stop) {
                // Requests that fail are not counted, so they lower the rate.
                if (client.request(request)) ++completed;
            }
        });
    }
    std::this_thread::sleep_for(duration);
    // Threads notice the flag between requests, so one already under way is finished and still
    // counted. The divisor is the nominal duration, which leaves at most one such request per
    // connection beyond it.
    stop = true;
    for (auto& thread : threads) thread.join();
    return static_cast<double>(completed) / std::chrono::duration<double>(duration).count();
}

// Returns -1 when the process has no such line or its status cannot be read.
long residentKilobytes(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
    }
    return -1;
}

// Chooses the environment that the service is started with.
enum class Desktop { live, none };

pid_t startService(const std::string& path, Desktop desktop) {
    pid_t pid = ::fork();
    if (pid == 0) {
        ::setenv("VELMO_COMPUTER_USE_SOCK", path.c_str(), 1);
        // Runs in the child after the fork, so the variables disappear for the service while this
        // process keeps its own.
        if (desktop == Desktop::none) {
            for (const char* name : {"DISPLAY", "DBUS_SESSION_BUS_ADDRESS", "AT_SPI_BUS_ADDRESS", "XDG_RUNTIME_DIR"}) ::unsetenv(name);
        }
        std::freopen("/dev/null", "w", stderr);
        ::execl(VELMO_SERVICE_BINARY, VELMO_SERVICE_BINARY, static_cast<char*>(nullptr));
        ::_exit(127);
    }
    // Returning before the socket exists would let the first client connect too early.
    velmo::testing::waitForSocket(path);
    return pid;
}

// Times the work as a whole and takes the middle sample, so one slow repetition does not move the
// result: with 5 repetitions it is index 2. At least one repetition is needed.
template <class Work>
double medianMilliseconds(int repetitions, Work&& work) {
    std::vector<double> samples;
    for (int index = 0; index < repetitions; ++index) {
        auto start = Clock::now();
        work();
        samples.push_back(microsecondsSince(start) / 1000.0);
    }
    std::sort(samples.begin(), samples.end());
    return samples[samples.size() / 2];
}

// Times the encoder and decoder directly in this process, without a socket or a service.
void benchmarkLargePayloads() {
    // A request near the 4 MiB limit, shaped like text-heavy payloads.
    std::string request = R"({"kind":"input_text","requestId":"big","payload":{"items":[)";
    while (request.size() < velmo::maximumInboundPayloadLength - 200) request += R"({"text":"lorem ipsum dolor sit amet","n":12345.5},)";
    // Turns the comma after the last item into the closing bracket. An item is 50 bytes, so the
    // loop overshoots its target by less than that, and the 200 bytes of margin still cover the
    // two closing braces.
    request.back() = ']';
    request += "}}";

    // A response of about 1 MiB, shaped like a snapshot of many elements.
    velmo::JSONValue elements = velmo::JSONValue::array();
    while (elements.size() < 6000) {
        elements.push_back({{"role", "AXButton"}, {"label", "Open the file chooser"}, {"elementId", "cu.el.v1:0123456789ABCDEF:/0/1/2:0123456789abcdef"},
                            {"frame", {{"x", 10.5}, {"y", 20}, {"width", 100}, {"height", 24}}}});
    }
    velmo::IPCResponse response;
    response.kind = "observe_app_state";
    response.requestId = "r";
    response.ok = true;
    response.result = velmo::JSONValue{{"elements", elements}};
    // One untimed encoding supplies the size for the rate printed below.
    std::size_t responseBytes = velmo::encodeResponse(response).size();

    double decode = medianMilliseconds(5, [&] { (void)velmo::decodeRequest(request); });
    double encode = medianMilliseconds(5, [&] { (void)velmo::encodeResponse(response); });
    // The time is converted to seconds for the rate: 4 MiB decoded in 20 ms is 200 MiB/s.
    std::printf("decode %.1f MiB request: %.1f ms (%.0f MiB/s)\n", request.size() / 1048576.0, decode, request.size() / 1048576.0 / (decode / 1000));
    std::printf("encode %.1f MiB response: %.1f ms (%.0f MiB/s)\n", responseBytes / 1048576.0, encode, responseBytes / 1048576.0 / (encode / 1000));
}

// Measures one service process from start to termination: latency, then throughput, then memory
// after a long run of pings. The echo figures are passed in so that both service variants are
// divided by the same baseline.
void benchmarkService(const std::string& label, const std::string& path, Desktop desktop, const velmo::IPCListener& echo, Latency echoLatency,
                      double echoRate) {
    std::string ping = velmo::testing::ping("bench");
    pid_t service = startService(path, desktop);
    // Read before the first ping, so the growth printed at the end also covers the latency and
    // throughput runs.
    long residentAtStart = residentKilobytes(service);

    Latency latency = roundTrips(path, ping, 5000);
    // Latency ratios above 1 mean slower than the echo, while for the throughput ratio below it is
    // values under 1 that do.
    std::printf("%s: ping round trip, 1 connection: median %.1f us, p99 %.1f us; ratio to echo: median %.2fx, p99 %.2fx\n", label.c_str(),
                latency.median, latency.p99, latency.median / echoLatency.median, latency.p99 / echoLatency.p99);
    double rate = throughput(path, ping, 8, std::chrono::milliseconds(2000));
    std::printf("%s: ping throughput, 8 connections: %.0f/s; ratio to echo %.2fx\n", label.c_str(), rate, rate / echoRate);

    {
        SocketClient client(path);
        // Sent one at a time over one connection, so growth here points to memory kept per request
        // rather than per connection.
        for (int index = 0; index < 100'000; ++index) client.request(ping);
    }
    long residentAfter = residentKilobytes(service);
    std::printf("%s: resident memory %.1f MiB after start, %.1f MiB after 100,000 more requests (growth %.1f MiB)\n", label.c_str(),
                residentAtStart / 1024.0, residentAfter / 1024.0, (residentAfter - residentAtStart) / 1024.0);
    ::kill(service, SIGTERM);
    ::waitpid(service, nullptr, 0);
    (void)echo;
}

}  // namespace

int main() {
    velmo::testing::TemporaryDirectory directory;
    std::string ping = velmo::testing::ping("bench");

    // Hands the payload back unchanged, so its figures stand for the framing, the socket and the
    // listener without any request handling.
    velmo::IPCListener echo(directory / "echo.sock", [](std::string_view payload) { return std::string(payload); });
    echo.start();
    // The baseline has to be measured first because the service runs divide by it. It uses the
    // same ping, request count, connections and duration as they do.
    Latency echoLatency = roundTrips(echo.socketPath(), ping, 5000);
    double echoRate = throughput(echo.socketPath(), ping, 8, std::chrono::milliseconds(2000));
    std::printf("echo baseline: round trip median %.1f us, p99 %.1f us; throughput, 8 connections: %.0f/s\n", echoLatency.median, echoLatency.p99,
                echoRate);

    // Each ping asks the accessibility registry and the X server afresh;
    // without a desktop both answer at once, which leaves the transport and
    // the dispatch table alone.
    if (std::getenv("DISPLAY")) benchmarkService("service on the desktop", directory / "live.sock", Desktop::live, echo, echoLatency, echoRate);
    // Runs with or without a desktop, since the child drops the desktop variables itself.
    benchmarkService("service without a desktop", directory / "bare.sock", Desktop::none, echo, echoLatency, echoRate);

    benchmarkLargePayloads();
    return 0;
}
