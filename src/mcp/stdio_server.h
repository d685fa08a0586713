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

// How much may wait behind the running request, counted in messages and in
// the bytes of their lines. A host that keeps sending while the service is
// stopped would otherwise grow the server without end: every waiting call
// holds its whole line, up to the line limit. An empty queue takes any line
// the line limit lets through.
struct QueueLimits {
    std::size_t messages = 32;
    std::size_t bytes = 16 * 1024 * 1024;
};

class StdioServer {
public:
    // cancellation is the one the catalog's service connection watches.
    StdioServer(ToolCatalog& catalog, std::string serverName, std::string serverVersion, CallCancellation& cancellation, int input, int output,
                std::size_t lineLimit = maximumLineLength, QueueLimits queueLimits = {});

    // Until the input ends (what was read is answered first), the output
    // breaks or stopRequested is set (what runs is cancelled).
    void run(const volatile std::sig_atomic_t& stopRequested);

private:
    struct QueuedMessage {
        JSONValue message;
        std::size_t lineBytes = 0;
    };

    void take(const std::string& line);
    // Queues the message unless the queue is full; whether it did.
    bool enqueue(JSONValue& message, std::size_t lineBytes);
    void refuseAsBusy(const JSONValue& message);
    void cancel(const JSONValue& params);
    // Takes the request with id out of the queue: a whole message, or one of
    // a batch (a batch left empty goes too). Whether it was there.
    bool removeQueued(const JSONValue& id);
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
    QueueLimits queueLimits_;

    std::mutex outputMutex_;
    std::atomic<bool> outputBroken_ = false;

    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<QueuedMessage> queue_;
    std::size_t queuedBytes_ = 0;
    std::optional<JSONValue> current_;
    bool closing_ = false;
    bool workerDone_ = false;
};

}  // namespace velmo::mcp
