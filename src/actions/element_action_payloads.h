/*
 * Declares one plain record for each kind of element request, and beside it a RecordFields
 * specialization that ties each JSON key to a member. The decoded records are what
 * ElementActionExecutor takes: the click record serves both clicking and selecting, the other two
 * serve setting a value and scrolling. A new member needs both a declaration and an entry in the
 * matching tuple.
 */
#pragma once

// What a client sends to act on an element it observed: the observation
// (stateId), the element's id in it, the window signature it saw, and the
// hot zone it confirmed. No field has a default and none is checked while
// decoding; the operations check them in their own order.

#include <cstdint>
#include <optional>
#include <string>

#include "protocol/boundary_rect.h"
#include "protocol/record_codec.h"

namespace velmo {

struct ElementClickPayload {
    std::string stateId;
    std::string elementId;
    std::string expectedWindowSignature;
    // Plain text rather than an enumeration, so an unknown name gets through decoding and is left
    // to the operation.
    std::optional<std::string> activationStrategy;
    std::optional<std::string> executionMode;
    std::optional<std::string> appName;
    std::optional<std::string> bundleId;
    std::optional<std::string> windowTitle;  // accepted, not used
    BoundaryRect boundary;
    std::optional<std::string> sessionId;  // accepted, not used
    // Absent means the client named no process, which differs from sending 0.
    std::optional<std::int32_t> expectedTargetPid;
};

struct ElementSetValuePayload {
    std::string stateId;
    std::string elementId;
    std::string expectedWindowSignature;
    // Not optional, yet an empty text still decodes; the executor's keyboard fallback has its own
    // error text for a value that is empty or too long.
    std::string value;
    std::optional<std::string> executionMode;
    std::optional<std::string> appName;
    std::optional<std::string> bundleId;
    std::optional<std::string> windowTitle;
    BoundaryRect boundary;
    std::optional<std::string> sessionId;
    std::optional<std::int32_t> expectedTargetPid;
};

struct ElementScrollPayload {
    std::string stateId;
    std::string elementId;
    std::string expectedWindowSignature;
    // scrollActionName treats whatever it does not recognise as down, so a misspelt direction
    // scrolls down there instead of being refused.
    std::string direction;
    std::optional<std::string> executionMode;
    // May be fractional: scrollCount makes 2.5 into 3, raises 0.2 to 1 and cuts 9 to 4.
    std::optional<double> pages;
    std::optional<std::string> appName;
    std::optional<std::string> bundleId;
    std::optional<std::string> windowTitle;
    BoundaryRect boundary;
    std::optional<std::string> sessionId;
    std::optional<std::int32_t> expectedTargetPid;
};

// Has to stand after the complete record, whose members it points to, and before the first use of
// RecordFields for that type.
template <>
struct RecordFields<ElementClickPayload> {
    using Record = ElementClickPayload;
    // The compiler does not check a key against its member: pairing "stateId" with elementId would
    // build, since both are strings, and swap the data silently.
    static constexpr auto fields = std::tuple{
        field("stateId", &Record::stateId),
        field("elementId", &Record::elementId),
        field("expectedWindowSignature", &Record::expectedWindowSignature),
        field("activationStrategy", &Record::activationStrategy),
        field("executionMode", &Record::executionMode),
        field("appName", &Record::appName),
        field("bundleId", &Record::bundleId),
        field("windowTitle", &Record::windowTitle),
        field("boundary", &Record::boundary),
        field("sessionId", &Record::sessionId),
        field("expectedTargetPid", &Record::expectedTargetPid),
    };
};

// Keys shared with the click record are spelled the same, so a client can reuse that part of its
// request.
template <>
struct RecordFields<ElementSetValuePayload> {
    using Record = ElementSetValuePayload;
    static constexpr auto fields = std::tuple{
        field("stateId", &Record::stateId),
        field("elementId", &Record::elementId),
        field("expectedWindowSignature", &Record::expectedWindowSignature),
        field("value", &Record::value),
        field("executionMode", &Record::executionMode),
        field("appName", &Record::appName),
        field("bundleId", &Record::bundleId),
        field("windowTitle", &Record::windowTitle),
        field("boundary", &Record::boundary),
        field("sessionId", &Record::sessionId),
        field("expectedTargetPid", &Record::expectedTargetPid),
    };
};

template <>
struct RecordFields<ElementScrollPayload> {
    using Record = ElementScrollPayload;
    // Here direction and pages take the place of the value text; both must stay listed to reach
    // the scroll operation.
    static constexpr auto fields = std::tuple{
        field("stateId", &Record::stateId),
        field("elementId", &Record::elementId),
        field("expectedWindowSignature", &Record::expectedWindowSignature),
        field("direction", &Record::direction),
        field("executionMode", &Record::executionMode),
        field("pages", &Record::pages),
        field("appName", &Record::appName),
        field("bundleId", &Record::bundleId),
        field("windowTitle", &Record::windowTitle),
        field("boundary", &Record::boundary),
        field("sessionId", &Record::sessionId),
        field("expectedTargetPid", &Record::expectedTargetPid),
    };
};

}  // namespace velmo
