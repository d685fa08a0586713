#pragma once

#include <optional>
#include <string>

#include "platform/accessibility.h"
#include "protocol/operations/click_element.h"
#include "protocol/strategies.h"

namespace velmo {

inline constexpr std::string_view valueReadbackMismatch = "value_readback_mismatch";

// The result of a strategy on the element found under the signature; the
// element's summary and frame and the trust are read now, after the action.
// readBackMatched false marks a set value whose read-back showed another value.
ElementActionResult elementActionResult(Strategy strategy, const std::string& elementId, const std::string& windowSignature, const AXElement& element,
                                        bool readBackMatched = true);

}  // namespace velmo
