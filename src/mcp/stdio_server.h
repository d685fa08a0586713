#pragma once

// The server over its input and output: lines in, answers out. Requests run
// one at a time on a worker thread, in the order they came; ping and
// cancellation are taken by the reading thread at once, so that a client
// hears from the server, and can cancel, while a call waits on the service.

#include <atomic>
#include <condition_variable>
#include <csignal>
#include <cstddef>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "mcp/call_cancellation.h"
#include "mcp/in_flight_requests.h"
#include "mcp/mcp_session.h"
#include "protocol/ipc_framing.h"

namespace velmo::mcp {

// A tool call carries at most one service request, which the service takes
// up to its frame limit; a line well past that could only be refused, and is
// refused without being kept.
inline constexpr std::size_t maximumLineLength = maximumInboundPayloadLength + 1024 * 1024;

class StdioServer {
public:
    // cancellation is the one the catalog's service connection watches.
    StdioServer(ToolCatalog& catalog, std::string serverName, std::string serverVersion, CallCancellation& cancellation, int input, int output,
                std::size_t lineLimit = maximumLineLength);

    // Until the input ends (what was read is answered first), the output
    // breaks or stopRequested is set (what runs is cancelled).
    void run(const volatile std::sig_atomic_t& stopRequested);

private:
    void take(const std::string& line);
    void cancel(const JSONValue& params);
    void write(const std::string& line);
    void work();
    // The next message for the worker, held as current until finished; null
    // once the input is done with.
    const JSONValue* nextMessage();
    void finished();
    std::thread startWorker();
    void drain(std::thread& worker, const volatile std::sig_atomic_t& stopRequested);

    InFlightRequests inFlight_;
    McpSession session_;
    int input_;
    int output_;
    std::size_t lineLimit_;

    std::mutex outputMutex_;
    std::atomic<bool> outputBroken_ = false;

    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<JSONValue> queue_;
    std::optional<JSONValue> current_;
    bool closing_ = false;
    bool workerDone_ = false;
};

}  // namespace velmo::mcp
