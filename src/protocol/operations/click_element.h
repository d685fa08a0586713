#pragma once

// click_element and select_element: press or select an element a client
// observed.
//
// What a client sends to act on an element it observed: the observation
// (stateId), the element's id in it, the window signature it saw, and the
// hot zone it confirmed. No field has a default and none is checked while
// decoding; the operations check them in their own order.

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>

#include "protocol/action_outcome.h"
#include "protocol/boundary_rect.h"
#include "protocol/record_codec.h"

namespace velmo {

struct ElementClickPayload {
    std::string stateId;
    std::string elementId;
    std::string expectedWindowSignature;
    std::optional<std::string> activationStrategy;
    std::optional<std::string> executionMode;
    std::optional<std::string> appName;
    std::optional<std::string> bundleId;
    std::optional<std::string> windowTitle;  // accepted, not used
    BoundaryRect boundary;
    std::optional<std::string> sessionId;  // accepted, not used
    std::optional<std::int32_t> expectedTargetPid;
};

template <>
struct RecordFields<ElementClickPayload> {
    using Record = ElementClickPayload;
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

// What an element action did (each of them answers with it). Every mismatch of the target is an error, so
// targetMatched, hitTestPassed and actionPerformed are always true here;
// verified is false only when a value read back after setting differed.
struct ElementActionResult : HitTestedOutcome {
    std::string strategy;
    std::string elementId;
    std::string windowSignature;
    std::optional<std::string> axElement;
    std::optional<BoundaryRect> frame;
    std::string axTrust;
    std::string delivery;
    bool alreadySatisfied = false;
};

template <>
struct RecordFields<ElementActionResult> {
    using Record = ElementActionResult;
    static constexpr auto fields = std::tuple_cat(std::tuple{
        field("strategy", &Record::strategy),
        field("elementId", &Record::elementId),
        field("windowSignature", &Record::windowSignature),
        field("axElement", &Record::axElement),
        field("frame", &Record::frame),
        field("axTrust", &Record::axTrust),
    }, actionOutcomeFields<Record>(), std::tuple{
        field("delivery", &Record::delivery),
        field("alreadySatisfied", &Record::alreadySatisfied),
    });
};

}  // namespace velmo
