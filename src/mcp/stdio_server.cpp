#include "mcp/stdio_server.h"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "mcp/json_rpc.h"
#include "mcp/line_reader.h"

namespace velmo::mcp {

namespace {

constexpr auto stopCheckInterval = std::chrono::milliseconds(100);

bool isRequestWithId(const JSONValue& message, const JSONValue& id) {
    return message.is_object() && message.contains("method") && message.contains("id") && message["id"] == id;
}

// The request with id in a message (itself, or one of its batch), if any.
const JSONValue* requestWithId(const JSONValue& message, const JSONValue& id) {
    if (isRequestWithId(message, id)) return &message;
    if (!message.is_array()) return nullptr;
    auto found = std::find_if(message.begin(), message.end(), [&id](const JSONValue& element) { return isRequestWithId(element, id); });
    return found == message.end() ? nullptr : &*found;
}

bool writeLine(int fd, const std::string& line) {
    std::string text = line + "\n";
    std::size_t written = 0;
    while (written < text.size()) {
        ssize_t count = ::write(fd, text.data() + written, text.size() - written);
        if (count < 0 && errno == EINTR) continue;
        if (count <= 0) return false;
        written += static_cast<std::size_t>(count);
    }
    return true;
}

// The answer to a message the full queue turns away: what a request would
// have been answered (busy, or what is wrong with it); nothing for a
// notification, which would have been taken without effect or answer.
std::optional<std::string> busyAnswer(const JSONValue& message, const QueueLimits& limits) {
    std::string busy = "Server busy: as many requests wait as it keeps (at most " + std::to_string(limits.messages) + ", or " +
                       std::to_string(limits.bytes) + " bytes of them); send it again once one is answered";
    if (message.is_array()) return errorLine(nullptr, rpc_code::serverBusy, busy);
    auto read = readMessage(message);
    if (const auto* failure = std::get_if<RpcFailure>(&read)) return errorLine(failure->id, failure->code, failure->message);
    const auto* request = std::get_if<RpcRequest>(&read);
    if (!request || request->notification) return std::nullopt;
    return errorLine(request->id, rpc_code::serverBusy, busy);
}

}  // namespace

StdioServer::StdioServer(ToolCatalog& catalog, std::string serverName, std::string serverVersion, CallCancellation& cancellation, int input,
                         int output, std::size_t lineLimit, QueueLimits queueLimits)
    : inFlight_(cancellation),
      session_(catalog, std::move(serverName), std::move(serverVersion), &inFlight_),
      input_(input),
      output_(output),
      lineLimit_(lineLimit),
      queueLimits_(queueLimits) {}

void StdioServer::run(const volatile std::sig_atomic_t& stopRequested) {
    std::thread worker = startWorker();
    LineReader reader(input_, lineLimit_);
    while (!stopRequested && !outputBroken_) {
        auto next = reader.next();
        if (next.status == LineReader::Status::end) break;
        if (next.status == LineReader::Status::overlong) {
            write(errorLine(nullptr, rpc_code::invalidRequest, "Invalid Request: the line is longer than " + std::to_string(lineLimit_) + " bytes"));
        }
        if (next.status == LineReader::Status::line && !next.line.empty()) take(next.line);
    }
    drain(worker, stopRequested);
}

// The worker takes no signals, so that a stop signal reaches the reading
// thread and ends its wait for input.
std::thread StdioServer::startWorker() {
    sigset_t all;
    sigset_t previous;
    sigfillset(&all);
    ::pthread_sigmask(SIG_BLOCK, &all, &previous);
    std::thread worker(&StdioServer::work, this);
    ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    return worker;
}

void StdioServer::take(const std::string& line) {
    auto parsed = parseLine(line);
    if (const auto* failure = std::get_if<RpcFailure>(&parsed)) return write(errorLine(failure->id, failure->code, failure->message));
    JSONValue& message = std::get<JSONValue>(parsed);
    if (message.is_object()) {
        auto read = readMessage(message);
        if (const auto* request = std::get_if<RpcRequest>(&read)) {
            if (!request->notification && request->method == "ping") return write(resultLine(request->id, JSONValue::object()));
            if (request->notification && request->method == "notifications/cancelled") return cancel(request->params);
        }
    }
    if (!enqueue(message, line.size())) refuseAsBusy(message);
}

bool StdioServer::enqueue(JSONValue& message, std::size_t lineBytes) {
    std::lock_guard lock(mutex_);
    bool full = queue_.size() >= queueLimits_.messages || (!queue_.empty() && queuedBytes_ + lineBytes > queueLimits_.bytes);
    if (full) return false;
    queuedBytes_ += lineBytes;
    queue_.push_back({std::move(message), lineBytes});
    changed_.notify_all();
    return true;
}

void StdioServer::refuseAsBusy(const JSONValue& message) {
    if (auto answer = busyAnswer(message, queueLimits_)) write(*answer);
}

// A cancellation of a request answered already, or never sent, changes nothing.
void StdioServer::cancel(const JSONValue& params) {
    if (!params.is_object() || !params.contains("requestId")) return;
    const JSONValue& id = params["requestId"];
    std::lock_guard lock(mutex_);
    if (removeQueued(id)) return;
    if (!current_) return;
    if (const JSONValue* request = requestWithId(*current_, id)) inFlight_.cancel((*request)["id"]);
}

// A batch that keeps other requests keeps the bytes of its line.
bool StdioServer::removeQueued(const JSONValue& id) {
    for (auto entry = queue_.begin(); entry != queue_.end(); ++entry) {
        JSONValue& message = entry->message;
        const JSONValue* request = requestWithId(message, id);
        if (!request) continue;
        if (request != &message) {
            message.erase(message.begin() + (request - &*message.begin()));
            if (!message.empty()) return true;
        }
        queuedBytes_ -= entry->lineBytes;
        queue_.erase(entry);
        return true;
    }
    return false;
}

void StdioServer::write(const std::string& line) {
    std::lock_guard lock(outputMutex_);
    if (!outputBroken_ && !writeLine(output_, line)) outputBroken_ = true;
}

void StdioServer::work() {
    while (const JSONValue* message = nextMessage()) {
        auto reply = session_.handleMessage(*message);
        finished();
        if (reply) write(*reply);
    }
    std::lock_guard lock(mutex_);
    workerDone_ = true;
    changed_.notify_all();
}

// The message stays where it is while the worker reads it: the reading
// thread only reads it too, under the lock, until finished.
const JSONValue* StdioServer::nextMessage() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return !queue_.empty() || closing_; });
    if (queue_.empty()) return nullptr;
    current_ = std::move(queue_.front().message);
    queuedBytes_ -= queue_.front().lineBytes;
    queue_.pop_front();
    return &*current_;
}

void StdioServer::finished() {
    std::lock_guard lock(mutex_);
    current_.reset();
    inFlight_.clear();
}

// What was read is answered before the server ends, unless it is told to
// stop or nobody can read the answers any longer.
void StdioServer::drain(std::thread& worker, const volatile std::sig_atomic_t& stopRequested) {
    std::unique_lock lock(mutex_);
    closing_ = true;
    changed_.notify_all();
    while (!workerDone_) {
        if (stopRequested || outputBroken_) {
            queue_.clear();
            queuedBytes_ = 0;
            inFlight_.cancelAll();
        }
        // A signal handler cannot wake a waiting thread: look again now and then.
        changed_.wait_for(lock, stopCheckInterval);
    }
    lock.unlock();
    worker.join();
}

}  // namespace velmo::mcp
