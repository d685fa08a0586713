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

std::string nextRequestId() {
    static std::atomic<unsigned long> counter{0};
    return "mcp-" + std::to_string(::getpid()) + "-" + std::to_string(++counter);
}

ServiceReply replyFrom(JSONValue response) {
    ServiceReply reply;
    reply.ok = response.is_object() && response.value("ok", false);
    if (reply.ok) {
        reply.result = response.contains("result") ? std::move(response["result"]) : JSONValue::object();
        return reply;
    }
    if (!response.is_object()) return unavailableReply("The computer-use service answered something that is not a response.");
    const JSONValue error = response.contains("error") && response["error"].is_object() ? response["error"] : JSONValue::object();
    reply.error.code = error.value("code", std::string(unknownEnvelopeValue));
    reply.error.message = error.value("message", std::string());
    reply.error.recoverable = error.value("recoverable", false);
    return reply;
}

}  // namespace

ServiceReply unavailableReply(std::string message) {
    ServiceReply reply;
    reply.error = IPCError{std::string(connection_code::serviceUnavailable), std::move(message), true};
    return reply;
}

bool acceptsConnections(const std::string& socketPath) { return static_cast<bool>(connectUnixSocket(socketPath)); }

ServiceReply SocketServiceConnection::call(std::string_view kind, const JSONValue& payload) {
    UniqueFd fd = connectUnixSocket(socketPath_);
    if (!fd) {
        ServiceReply reply = unavailableReply("The computer-use service is not listening at " + socketPath_ + ": " + std::strerror(errno));
        reply.requestSent = false;
        return reply;
    }
    JSONValue request = {{"schemaVersion", 1}, {"kind", kind}, {"requestId", nextRequestId()}, {"payload", payload}};
    std::string body = writeJSON(request);
    if (body.size() > maximumInboundPayloadLength) {
        ServiceReply reply;
        reply.error = IPCError{std::string(connection_code::requestTooLarge),
                               "The request is " + std::to_string(body.size()) + " bytes; the service takes at most " +
                                   std::to_string(maximumInboundPayloadLength) + ". Use a smaller region or text.",
                               true};
        reply.requestSent = false;
        return reply;
    }
    bool sent = writeAll(fd.get(), IPCFraming::encodeFrame(body));
    auto header = sent ? readExactly(fd.get(), frameHeaderLength, stallLimit_) : std::nullopt;
    auto answer = header ? readExactly(fd.get(), IPCFraming::decodeLength(*header), stallLimit_) : std::nullopt;
    if (!answer) return unavailableReply("The computer-use service closed the connection without answering.");
    try {
        return replyFrom(readJSON(*answer));
    } catch (const JSONReadError&) {
        return unavailableReply("The computer-use service answered something that is not JSON.");
    }
}

}  // namespace velmo::mcp
