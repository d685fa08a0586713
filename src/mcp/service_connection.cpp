/*
 * Sends one request to the computer-use service over a fresh Unix socket and turns whatever
 * happens into a ServiceReply. A call checks for cancellation, connects, builds and measures the
 * JSON body, attaches the descriptor to the cancellation, then exchanges one frame each way. Calls
 * share only the request counter and the optional cancellation object, which another thread may
 * trigger during the wait. Transport failures come back as replies whose delivery tells how far
 * the request got.
 */
#include "mcp/service_connection.h"

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

#include "protocol/ipc_framing.h"
#include "protocol/json_text.h"
#include "protocol/unix_socket.h"

namespace velmo::mcp {

namespace {

// The process id separates servers running side by side, and the atomic counter separates calls
// from different threads. In process 4120 the first id is "mcp-4120-1", the next "mcp-4120-2".
std::string nextRequestId() {
    static std::atomic<unsigned long> counter{0};
    return "mcp-" + std::to_string(::getpid()) + "-" + std::to_string(++counter);
}

// A member of the expected type, else the fallback: an answer of an odd
// shape is read as far as it goes, never thrown on.
std::string textMember(const JSONValue& object, const char* name, std::string_view fallback) {
    return object.contains(name) && object[name].is_string() ? object[name].get<std::string>() : std::string(fallback);
}

// Absent and wrongly typed members both read as false, so a response without a boolean "ok" is
// handled as an error.
bool flagMember(const JSONValue& object, const char* name) { return object.contains(name) && object[name].is_boolean() && object[name].get<bool>(); }

ServiceReply replyFrom(JSONValue response) {
    if (!response.is_object()) return unavailableReply("The computer-use service answered something that is not a response.");
    ServiceReply reply;
    reply.ok = flagMember(response, "ok");
    if (reply.ok) {
        // A success without a result still yields an object, so callers need not tell the two
        // apart.
        reply.result = response.contains("result") ? std::move(response["result"]) : JSONValue::object();
        return reply;
    }
    const JSONValue error = response.contains("error") && response["error"].is_object() ? response["error"] : JSONValue::object();
    reply.error.code = textMember(error, "code", unknownEnvelopeValue);
    reply.error.message = textMember(error, "message", "");
    reply.error.recoverable = flagMember(error, "recoverable");
    return reply;
}

}  // namespace

// Delivery keeps its default, answered, until the caller overwrites it. Replies that arrived but
// could not be understood rely on that default.
ServiceReply unavailableReply(std::string message) {
    ServiceReply reply;
    reply.error = IPCError{std::string(connection_code::serviceUnavailable), std::move(message), true};
    return reply;
}

ServiceReply cancelledReply() {
    ServiceReply reply;
    reply.error = IPCError{std::string(connection_code::cancelled), "The request was cancelled before the service answered.", true};
    reply.delivery = Delivery::cancelled;
    return reply;
}

// Only the connection is tried; no request is written.
bool acceptsConnections(const std::string& socketPath) { return static_cast<bool>(connectUnixSocket(socketPath)); }

// Without a cancellation object a call can never count as cancelled.
bool SocketServiceConnection::cancelled() const { return cancellation_ && cancellation_->cancelled(); }

ServiceReply SocketServiceConnection::call(std::string_view kind, const JSONValue& payload) {
    if (cancelled()) return cancelledReply();
    UniqueFd fd = connectUnixSocket(socketPath_);
    if (!fd) {
        ServiceReply reply = unavailableReply("The computer-use service is not listening at " + socketPath_ + ": " + std::strerror(errno));
        reply.delivery = Delivery::notSent;
        return reply;
    }
    JSONValue request = {{"schemaVersion", 1}, {"kind", kind}, {"requestId", nextRequestId()}, {"payload", payload}};
    std::string body = writeJSON(request);
    // Measured on the serialised body, without the frame header, and before anything is written,
    // so notSent holds. A body of exactly the maximum still goes out.
    if (body.size() > maximumInboundPayloadLength) {
        ServiceReply reply;
        reply.error = IPCError{std::string(connection_code::requestTooLarge),
                               "The request is " + std::to_string(body.size()) + " bytes; the service takes at most " +
                                   std::to_string(maximumInboundPayloadLength) + ". Use a smaller region or text.",
                               true};
        reply.delivery = Delivery::notSent;
        return reply;
    }
    // Detached before the descriptor closes, so that a cancellation never
    // shuts down a descriptor number that has been given out again.
    AttachedConnection attached(cancellation_, fd.get());
    // Attaching can fail when the cancellation came after the first check; nothing has been
    // written by then.
    if (!attached.attached()) return cancelledReply();
    return exchange(fd.get(), body);
}

ServiceReply SocketServiceConnection::exchange(int fd, const std::string& body) {
    if (!writeAll(fd, IPCFraming::encodeFrame(body))) return unanswered(ReadResult{ReadEnd::failed, {}, errno});
    auto header = readExactly(fd, frameHeaderLength, stallLimit_);
    // The length in the header decides how many bytes to wait for. A failed header read is passed
    // on as the answer, so one test below covers both reads.
    auto answer = header ? readExactly(fd, IPCFraming::decodeLength(header.bytes), stallLimit_) : std::move(header);
    if (!answer) return unanswered(answer);
    try {
        return replyFrom(readJSON(answer.bytes));
    } catch (const JSONReadError&) {
        return unavailableReply("The computer-use service answered something that is not JSON.");
    }
}

// Cancellation is tested first, then a stall, then failure or a plain close. A failed write also
// ends here and counts as dropped, since part of the frame may have gone out.
ServiceReply SocketServiceConnection::unanswered(const ReadResult& read) const {
    // A cancelled call's connection was shut down here: its end is no fault
    // of the service.
    if (cancelled()) return cancelledReply();
    if (read.end == ReadEnd::stalled) {
        // Whole seconds, rounded down: the default 120000 ms reads as 120 s, and 1500 ms would
        // read as 1 s.
        ServiceReply reply = unavailableReply("The computer-use service sent nothing for " + std::to_string(stallLimit_.count() / 1000) + " s.");
        reply.delivery = Delivery::stalled;
        return reply;
    }
    ServiceReply reply = unavailableReply(read.end == ReadEnd::failed
                                              ? std::string("The connection to the computer-use service failed: ") + std::strerror(read.error) + "."
                                              : std::string("The computer-use service closed the connection without answering."));
    reply.delivery = Delivery::dropped;
    return reply;
}

}  // namespace velmo::mcp
