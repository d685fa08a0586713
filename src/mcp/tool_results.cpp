/*
 * Builds the result objects a tool call returns: a content list for reading, structured data
 * beside it, and an isError flag that tells failures from successes.
 */
#include "mcp/tool_results.h"

namespace velmo::mcp {

namespace {

JSONValue textContent(std::string text) { return {{"type", "text"}, {"text", std::move(text)}}; }

}  // namespace

JSONValue textResult(std::string text, JSONValue structured) {
    JSONValue result = {{"content", JSONValue::array({textContent(std::move(text))})}, {"isError", false}};
    // The default argument is not an object, so the member is then left out altogether.
    if (structured.is_object()) result["structuredContent"] = std::move(structured);
    return result;
}

// The code leads the text, as in "capture_failed: no screen", and the structured part repeats both
// separately for programs.
JSONValue errorResult(const IPCError& error) {
    JSONValue structured = {{"code", error.code}, {"message", error.message}, {"recoverable", error.recoverable}};
    return {{"content", JSONValue::array({textContent(error.code + ": " + error.message)})}, {"structuredContent", structured}, {"isError", true}};
}

JSONValue imageResult(const std::string& pngBase64, std::string caption, JSONValue structured) {
    JSONValue image = {{"type", "image"}, {"data", pngBase64}, {"mimeType", "image/png"}};
    return {{"content", JSONValue::array({image, textContent(std::move(caption))})}, {"structuredContent", std::move(structured)}, {"isError", false}};
}

// Errors made here are marked recoverable without exception.
IPCError toolError(std::string_view code, std::string message) { return IPCError{std::string(code), std::move(message), true}; }

}  // namespace velmo::mcp
