#include "mcp/http/request_gates.h"

#include <algorithm>
#include <cctype>
#include <functional>

#include "mcp/http/bearer_token.h"
#include "mcp/mcp_session.h"

namespace velmo::mcp::http {

namespace {

std::string lowercased(std::string_view text) {
    std::string lowered(text);
    std::transform(lowered.begin(), lowered.end(), lowered.begin(), [](unsigned char character) { return static_cast<char>(std::tolower(character)); });
    return lowered;
}

std::string_view pathOf(std::string_view target) { return target.substr(0, target.find('?')); }

bool isPost(const RequestHead& head) { return head.method == "POST"; }

// "application/json; charset=utf-8" is JSON too.
bool sendsJson(const RequestHead& head) {
    if (!head.contentType) return false;
    std::string type = lowercased(head.contentType->substr(0, head.contentType->find(';')));
    type.erase(std::remove_if(type.begin(), type.end(), [](unsigned char character) { return std::isspace(character); }), type.end());
    return type == "application/json";
}

struct Gate {
    // Whether the request passes.
    std::function<bool(const RequestHead&, const GateRules&)> passes;
    Refusal refusal;
};

const std::vector<Gate>& gates() {
    static const std::vector<Gate> table{
        {[](const RequestHead& head, const GateRules& rules) { return head.authorization && carriesToken(*head.authorization, rules.token); },
         {401, "Unauthorized: send the server's token as Authorization: Bearer TOKEN", true}},
        // A page in the person's browser may reach a loopback server too: its
        // requests name the page's origin, and must not drive the desktop.
        {[](const RequestHead& head, const GateRules& rules) {
             return !head.origin || std::find(rules.origins.begin(), rules.origins.end(), lowercased(*head.origin)) != rules.origins.end();
         },
         {403, "Forbidden: requests from another origin than the server's own are refused", false}},
        {[](const RequestHead& head, const GateRules&) { return pathOf(head.target) == mcpPath; }, {404, "Not Found: the server is at /mcp", false}},
        {[](const RequestHead& head, const GateRules&) { return isPost(head) || head.method == "DELETE"; },
         {405, "Method Not Allowed: /mcp takes POST, and DELETE to end a session", false}},
        {[](const RequestHead& head, const GateRules&) { return !isPost(head) || sendsJson(head); },
         {415, "Unsupported Media Type: send JSON-RPC as application/json", false}},
        {[](const RequestHead& head, const GateRules& rules) { return !isPost(head) || !head.contentLength || *head.contentLength <= rules.bodyLimit; },
         {413, "Payload Too Large", false}},
        {[](const RequestHead& head, const GateRules&) {
             return !head.protocolVersion ||
                    std::find(supportedProtocolVersions.begin(), supportedProtocolVersions.end(), *head.protocolVersion) != supportedProtocolVersions.end();
         },
         {400, "Bad Request: unsupported MCP-Protocol-Version", false}},
    };
    return table;
}

}  // namespace

std::optional<Refusal> refusalOf(const RequestHead& head, const GateRules& rules) {
    for (const auto& gate : gates()) {
        if (!gate.passes(head, rules)) {
            Refusal refusal = gate.refusal;
            if (refusal.status == 413) refusal.message += ": a request body takes at most " + std::to_string(rules.bodyLimit) + " bytes";
            return refusal;
        }
    }
    return std::nullopt;
}

std::vector<std::string> ownOrigins(const std::string& origin, bool loopback, std::uint16_t port) {
    std::vector<std::string> origins{lowercased(origin)};
    if (loopback) {
        for (const char* host : {"localhost", "127.0.0.1"}) origins.push_back("http://" + std::string(host) + ":" + std::to_string(port));
    }
    return origins;
}

}  // namespace velmo::mcp::http
