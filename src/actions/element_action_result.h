#pragma once

#include <optional>
#include <string>

#include "platform/accessibility.h"
#include "protocol/action_outcome.h"
#include "protocol/boundary_rect.h"
#include "protocol/record_codec.h"
#include "protocol/strategies.h"

namespace velmo {

// What an element action did. Every mismatch of the target is an error, so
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

inline constexpr std::string_view valueReadbackMismatch = "value_readback_mismatch";

// The result of a strategy on the element found under the signature; the
// element's summary and frame and the trust are read now, after the action.
// readBackMatched false marks a set value whose read-back showed another value.
ElementActionResult elementActionResult(Strategy strategy, const std::string& elementId, const std::string& windowSignature, const AXElement& element,
                                        bool readBackMatched = true);

}  // namespace velmo
