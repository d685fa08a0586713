#pragma once

// scroll_element: an observed scroll area scrolled by pages. It answers with
// click_element's result record.

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>

#include "protocol/boundary_rect.h"
#include "protocol/operations/click_element.h"
#include "protocol/record_codec.h"

namespace velmo {

struct ElementScrollPayload {
    std::string stateId;
    std::string elementId;
    std::string expectedWindowSignature;
    std::string direction;
    std::optional<std::string> executionMode;
    std::optional<double> pages;
    std::optional<std::string> appName;
    std::optional<std::string> bundleId;
    std::optional<std::string> windowTitle;
    BoundaryRect boundary;
    std::optional<std::string> sessionId;
    std::optional<std::int32_t> expectedTargetPid;
};

template <>
struct RecordFields<ElementScrollPayload> {
    using Record = ElementScrollPayload;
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
