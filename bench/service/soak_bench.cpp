// Soak benchmark: 32 clients send pings and observations of the service's
// own test window for a bounded time, against an echo server with the same
// framing and clients in the same invocation. Prints answered against sent,
// latency percentiles as ratios to the echo's, and the service's resident
// memory, descriptors and threads at start, at their peak, at the end and
// once it has been idle as long again.
//
//   scripts/desktop-session build/bin/velmo-bench-soak [SECONDS]

#include <dirent.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "protocol/json_text.h"
#include "service/ipc_listener.h"
#include "socket_client.h"
#include "temporary_directory.h"

namespace {

using Clock = std::chrono::steady_clock;
using velmo::testing::SocketClient;

// The number of simultaneous connections, used for the service and the echo server alike so that
// the two runs put comparable load on them.
constexpr int clients = 32;

// One snapshot of a process. Fields stay 0 when /proc has nothing to read for it.
struct Resources {
    long residentKilobytes = 0;
    long descriptors = 0;
    long threads = 0;
};

// Names starting with a dot are skipped, which leaves out the "." and ".." entries. A directory
// that cannot be opened counts as 0.
long countEntries(const std::string& directory) {
    long count = 0;
    if (DIR* listing = ::opendir(directory.c_str())) {
        while (dirent* entry = ::readdir(listing)) count += entry->d_name[0] != '.';
        ::closedir(listing);
    }
    return count;
}

Resources resourcesOf(pid_t pid) {
    Resources resources;
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);) {
        // The offset 6 is the length of "VmRSS:"; stol skips the padding before the number and
        // stops at the unit after it.
        if (line.rfind("VmRSS:", 0) == 0) resources.residentKilobytes = std::stol(line.substr(6));
        if (line.rfind("Threads:", 0) == 0) resources.threads = std::stol(line.substr(8));
    }
    resources.descriptors = countEntries("/proc/" + std::to_string(pid) + "/fd");
    return resources;
}

struct Outcome {
    // Counted before the request goes out, so a request that fails shows up as sent without being
    // answered.
    long sent = 0;
    long answered = 0;
    std::vector<double> latencies;  // microseconds
};

// Every client alternates the requests for the given time on its own connection.
Outcome soak(const std::string& path, const std::vector<std::string>& requests, std::chrono::seconds duration) {
    Outcome total;
    // Guards total, which the client threads share.
    std::mutex mutex;
    std::vector<std::thread> threads;
    auto deadline = Clock::now() + duration;
    for (int index = 0; index < clients; ++index) {
        // The index is captured by value because the loop goes on changing it. The other captures
        // are references, valid because the threads are joined before this function returns.
        threads.emplace_back([&, index] {
            Outcome mine;
            SocketClient client(path);
            // Starting at the client's index staggers the mix: with four requests, clients 3, 7,
            // 11 and so on begin with the last one, so 8 of the 32 open with it while the rest
            // reach it in later turns.
            for (std::size_t turn = static_cast<std::size_t>(index); Clock::now() < deadline; ++turn) {
                auto start = Clock::now();
                ++mine.sent;
                // The client gives up at its first failure, so it can add at most one to the lost
                // count, however long the run had left.
                if (!client.request(requests[turn % requests.size()])) break;
                ++mine.answered;
                mine.latencies.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
            }
            // Results are merged once per client, after its last request, so waiting for the lock
            // never enters a measured latency.
            std::lock_guard lock(mutex);
            total.sent += mine.sent;
            total.answered += mine.answered;
            total.latencies.insert(total.latencies.end(), mine.latencies.begin(), mine.latencies.end());
        });
    }
    for (auto& thread : threads) thread.join();
    // percentile needs its input in ascending order.
    std::sort(total.latencies.begin(), total.latencies.end());
    return total;
}

// Picks an element without interpolating: 0.5 of 4 samples is index 2, the third smallest. The min
// keeps a fraction of 1 inside the vector, and an empty vector gives 0.
double percentile(const std::vector<double>& sorted, double fraction) {
    if (sorted.empty()) return 0;
    return sorted[std::min(sorted.size() - 1, static_cast<std::size_t>(fraction * static_cast<double>(sorted.size())))];
}

// The child points the service at the given socket path and replaces itself with the service
// binary; the exit after execl is reached if that fails. The parent returns after waitForSocket,
// so callers can connect straight away.
pid_t startService(const std::string& path) {
    pid_t pid = ::fork();
    if (pid == 0) {
        ::setenv("VELMO_COMPUTER_USE_SOCK", path.c_str(), 1);
        std::freopen("/dev/null", "w", stderr);
        ::execl(VELMO_SERVICE_BINARY, VELMO_SERVICE_BINARY, static_cast<char*>(nullptr));
        ::_exit(127);
    }
    velmo::testing::waitForSocket(path);
    return pid;
}

}  // namespace

int main(int argc, char** argv) {
    auto duration = std::chrono::seconds(argc > 1 ? std::atoi(argv[1]) : 30);
    velmo::testing::TemporaryDirectory directory;
    std::string path = directory / "soak.sock";
    pid_t service = startService(path);
    std::string observe = R"({"kind":"observe_app_state","requestId":"soak","payload":{"targetPid":)" + std::to_string(service) +
                          R"(,"windowTitle":"Velmo Computer Use Harness"}})";
    {
        // The window has to be requested before the soak, since the observations name it by title.
        // The scope closes this connection before the first resource snapshot.
        SocketClient opener(path);
        opener.request(R"({"kind":"open_gui_harness","requestId":"open"})");
    }
    // Repeating the ping is what sets the three-to-one mix, because clients step through this list
    // in turn.
    const std::vector<std::string> requests{velmo::testing::ping("soak"), velmo::testing::ping("soak"), velmo::testing::ping("soak"), observe};

    // Taken after the window request, so the cost of opening it is not counted as growth.
    Resources start = resourcesOf(service);
    Resources peak = start;
    std::atomic<bool> sampling{true};
    // Until it is joined, this thread alone touches peak, so peak needs no lock; the flag is
    // atomic because main clears it while the thread reads it.
    std::thread sampler([&] {
        while (sampling) {
            Resources now = resourcesOf(service);
            // Each field keeps its own maximum, so the three peaks may come from different
            // moments. A spike shorter than the sampling interval can be missed.
            peak = {std::max(peak.residentKilobytes, now.residentKilobytes), std::max(peak.descriptors, now.descriptors),
                    std::max(peak.threads, now.threads)};
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    });
    Outcome served = soak(path, requests, duration);
    sampling = false;
    // The join has to come before peak is printed.
    sampler.join();
    // Gives the service a moment to settle after the clients have disconnected, before the end
    // figures are taken.
    std::this_thread::sleep_for(std::chrono::seconds(1));
    Resources end = resourcesOf(service);

    // The echo server runs inside this process, so its memory and threads do not enter the
    // service's figures.
    velmo::IPCListener echo(directory / "echo.sock", [](std::string_view payload) { return std::string(payload); });
    echo.start();
    Outcome echoed = soak(echo.socketPath(), requests, duration);
    // The service has been idle for as long as the echo ran.
    Resources quiet = resourcesOf(service);

    std::printf("soak: %d clients for %llds, 3 pings to 1 observation of the test window\n", clients, static_cast<long long>(duration.count()));
    std::printf("service: sent %ld, answered %ld (%ld lost)\n", served.sent, served.answered, served.sent - served.answered);
    std::printf("echo baseline: sent %ld, answered %ld\n", echoed.sent, echoed.answered);
    for (double fraction : {0.5, 0.9, 0.99}) {
        double ours = percentile(served.latencies, fraction);
        double baseline = percentile(echoed.latencies, fraction);
        std::printf("latency p%.0f: service %.0f us, echo %.0f us, ratio %.1fx\n", fraction * 100, ours, baseline, ours / baseline);
    }
    std::printf("throughput: service %.0f/s, echo %.0f/s, ratio %.2fx\n", served.answered / static_cast<double>(duration.count()),
                echoed.answered / static_cast<double>(duration.count()), static_cast<double>(served.answered) / echoed.answered);
    std::printf("service resources: resident %.1f / %.1f / %.1f / %.1f MiB, descriptors %ld / %ld / %ld / %ld, threads %ld / %ld / %ld / %ld "
                "(start / peak / end / after %llds idle)\n",
                start.residentKilobytes / 1024.0, peak.residentKilobytes / 1024.0, end.residentKilobytes / 1024.0, quiet.residentKilobytes / 1024.0,
                start.descriptors, peak.descriptors, end.descriptors, quiet.descriptors, start.threads, peak.threads, end.threads, quiet.threads,
                static_cast<long long>(duration.count()));
    ::kill(service, SIGTERM);
    ::waitpid(service, nullptr, 0);
    // A single lost request makes the exit status nonzero; latency and memory do not affect it.
    return served.sent == served.answered ? 0 : 1;
}
