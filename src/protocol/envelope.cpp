/*
 * Converts between JSON text and envelope records, and builds the error answers. Decoding parses
 * the text, sets the payload aside, decodes the small fields and then puts the payload back. The
 * error helpers chain: decodeFailureResponse calls encodeErrorResponse, which encodes what
 * errorResponse builds.
 */
#include "protocol/envelope.h"

#include "protocol/json_text.h"
#include "protocol/service_error.h"

namespace velmo {

IPCRequest decodeRequest(std::string_view payload) {
    try {
        JSONValue document = readJSON(payload);
        // The payload can be megabytes of JSON: move it into the request
        // instead of letting the record decoder copy it.
        std::optional<JSONValue> body;
        // An absent or null payload leaves body empty, so the two look alike to the caller.
        if (auto found = document.find("payload"); document.is_object() && found != document.end() && !found->is_null()) {
            body = std::move(*found);
            *found = nullptr;
        }
        IPCRequest request = decodeRecord<IPCRequest>(document);
        request.payload = std::move(body);
        return request;
    } catch (const JSONReadError& error) {
        // Parse errors and field errors become one type, so a caller has a single exception to
        // catch for a bad envelope.
        throw EnvelopeDecodeError(error.what());
    } catch (const RecordDecodeError& error) {
        throw EnvelopeDecodeError(error.what());
    }
}

std::string encodeResponse(const IPCResponse& response) {
    return writeJSON(encodeRecord(response));
}

IPCResponse errorResponse(std::string kind, std::string requestId, IPCError error) {
    IPCResponse response;
    response.kind = std::move(kind);
    response.requestId = std::move(requestId);
    response.ok = false;
    response.error = std::move(error);
    return response;
}

std::string encodeErrorResponse(std::string kind, std::string requestId, IPCError error) {
    try {
        return encodeResponse(errorResponse(std::move(kind), std::move(requestId), std::move(error)));
    } catch (const std::exception&) {
        return {};
    }
}

// Without a decoded envelope there is no kind or request id to echo, so both carry the unknown
// value.
std::string decodeFailureResponse(std::string_view readerDescription) {
    IPCError error{std::string(dispatch_code::decodeFailed), "Failed to decode IPCRequest: " + std::string(readerDescription), false};
    return encodeErrorResponse(std::string(unknownEnvelopeValue), std::string(unknownEnvelopeValue), std::move(error));
}

}  // namespace velmo
