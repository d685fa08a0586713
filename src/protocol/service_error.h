/*
 * Carries a failure from an executor to the dispatch table as a case plus one string. Executors
 * throw through the named factories; the dispatch table catches the exception and reads code(),
 * humanMessage() and recoverable() to build the answer. The codes at the end serve failures the
 * dispatch table finds or classifies itself.
 */
#pragma once

#include <exception>
#include <string>
#include <string_view>

namespace velmo {

// The one error type that executors throw. Each case carries one string; the
// dispatch table turns it into the protocol's error object.
class VelmoComputerUseError : public std::exception {
public:
    // The enumerators' values index the table behind code() and recoverable(), so their order must
    // match its rows.
    enum class Case {
        unimplemented,
        decodeFailed,
        invalidArgument,
        axDenied,
        staleElement,
        osEventFailed,
        targetIntercepted,
        ocrEngineUnavailable,
        foregroundRequired,
        foregroundInputBusy,
    };

    VelmoComputerUseError(Case errorCase, std::string payload);

    // Takes the name of a stage, not a sentence; the message is built around it. The other
    // factories take the full message.
    static VelmoComputerUseError unimplemented(std::string stage) { return {Case::unimplemented, std::move(stage)}; }
    static VelmoComputerUseError decodeFailed(std::string message) { return {Case::decodeFailed, std::move(message)}; }
    static VelmoComputerUseError invalidArgument(std::string message) { return {Case::invalidArgument, std::move(message)}; }
    static VelmoComputerUseError axDenied(std::string message) { return {Case::axDenied, std::move(message)}; }
    static VelmoComputerUseError staleElement(std::string message) { return {Case::staleElement, std::move(message)}; }
    static VelmoComputerUseError osEventFailed(std::string message) { return {Case::osEventFailed, std::move(message)}; }
    static VelmoComputerUseError targetIntercepted(std::string message) { return {Case::targetIntercepted, std::move(message)}; }
    static VelmoComputerUseError ocrEngineUnavailable(std::string message) { return {Case::ocrEngineUnavailable, std::move(message)}; }
    static VelmoComputerUseError foregroundRequired(std::string message) { return {Case::foregroundRequired, std::move(message)}; }
    static VelmoComputerUseError foregroundInputBusy(std::string message) { return {Case::foregroundInputBusy, std::move(message)}; }

    Case errorCase() const { return errorCase_; }
    // The string as thrown, which differs from humanMessage() only for unimplemented.
    const std::string& payload() const { return payload_; }

    std::string_view code() const;
    std::string humanMessage() const;
    bool recoverable() const;

    // Returns text composed in the constructor, because building it here could allocate and throw
    // inside a noexcept function. The pointer lasts as long as the error object is alive and not
    // assigned to.
    const char* what() const noexcept override { return message_.c_str(); }

private:
    Case errorCase_;
    std::string payload_;
    std::string message_;
};

// Codes that the dispatch table produces without an executor's error.
namespace dispatch_code {
// Same spelling as the decodeFailed case, so a client sees one code whether the dispatch table or
// an executor rejected the payload.
inline constexpr std::string_view decodeFailed = "decode_failed";
inline constexpr std::string_view missingPayload = "missing_payload";
inline constexpr std::string_view encodeFailed = "encode_failed";
inline constexpr std::string_view unknownKind = "unknown_kind";
inline constexpr std::string_view internalError = "internal_error";
// Replaces internal_error for foreign exceptions in the automation probe and, unlike it, is sent
// as recoverable.
inline constexpr std::string_view automationRequestFailed = "automation_request_failed";
}  // namespace dispatch_code

}  // namespace velmo
