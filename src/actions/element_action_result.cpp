#include "actions/element_action_result.h"

#include <algorithm>
#include <array>

#include "observation/redaction.h"
#include "observation/accessibility_readers.h"
#include "platform/platform.h"

namespace velmo {

namespace {

// In the table, notDelivered goes together with alreadySatisfied: nothing was sent because nothing
// had to change.
enum class Delivery { deliveredVerified, deliveredUnverified, notDelivered };

struct StrategyDelivery {
    Strategy strategy;
    Delivery delivery;
    bool alreadySatisfied;
};

// A set value with a read-back is "delivered_verified" when it matched;
// every other strategy delivers as this table says.
constexpr std::array strategyDeliveries{
    StrategyDelivery{Strategy::axAlreadySelected, Delivery::notDelivered, true},
    StrategyDelivery{Strategy::axPress, Delivery::deliveredUnverified, false},
    StrategyDelivery{Strategy::nativeHarnessClick, Delivery::deliveredUnverified, false},
    StrategyDelivery{Strategy::elementMouseClick, Delivery::deliveredUnverified, false},
    StrategyDelivery{Strategy::eventInsideBoundary, Delivery::deliveredUnverified, false},
    StrategyDelivery{Strategy::axFocusCoveredTextField, Delivery::deliveredUnverified, false},
    StrategyDelivery{Strategy::nativeHarnessSetValue, Delivery::deliveredUnverified, false},
    StrategyDelivery{Strategy::axValueAlreadySet, Delivery::notDelivered, true},
    StrategyDelivery{Strategy::axSetValue, Delivery::deliveredVerified, false},
    StrategyDelivery{Strategy::axSetNumericValue, Delivery::deliveredVerified, false},
    StrategyDelivery{Strategy::elementFocusKeyboardSetValue, Delivery::deliveredVerified, false},
    StrategyDelivery{Strategy::axScroll, Delivery::deliveredUnverified, false},
};

constexpr std::array<std::pair<Delivery, std::string_view>, 3> deliveryNames{{
    {Delivery::deliveredVerified, "delivered_verified"},
    {Delivery::deliveredUnverified, "delivered_unverified"},
    {Delivery::notDelivered, "not_delivered"},
}};

// The search result is dereferenced without an end check. That holds because deliveryNames has a
// row for each of the three enumerators; a new Delivery needs its own row and a larger array size.
std::string_view deliveryName(Delivery delivery) {
    return std::find_if(deliveryNames.begin(), deliveryNames.end(), [&](const auto& entry) { return entry.first == delivery; })->second;
}

}  // namespace

ElementActionResult elementActionResult(Strategy strategy, const std::string& elementId, const std::string& windowSignature, const AXElement& element,
                                        bool readBackMatched) {
    auto row = std::find_if(strategyDeliveries.begin(), strategyDeliveries.end(), [&](const auto& entry) { return entry.strategy == strategy; });
    Delivery delivery = row == strategyDeliveries.end() ? Delivery::deliveredUnverified : row->delivery;
    ElementActionResult result;
    result.strategy = std::string(strategyName(strategy));
    result.elementId = elementId;
    result.windowSignature = windowSignature;
    std::string summary = redactedRoleAndLabel(element);
    result.axElement = summary;
    result.targetSummary = summary;
    result.frame = axFrame(element);
    result.axTrust = platform().accessibility->isProcessTrusted() ? "trusted" : "untrusted";
    if (!readBackMatched) {
        result.verified = false;
        result.blockerCode = std::string(valueReadbackMismatch);
        delivery = Delivery::deliveredUnverified;
    }
    result.delivery = std::string(deliveryName(delivery));
    result.alreadySatisfied = row != strategyDeliveries.end() && row->alreadySatisfied;
    return result;
}

}  // namespace velmo
