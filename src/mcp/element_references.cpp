/*
 * Gives observed elements short numbered names and resolves those names to the window data and
 * identifier an action needs. beginObservation has to run before the adds of its observation,
 * because it records the number at which that observation starts.
 */
#include "mcp/element_references.h"

#include <charconv>

namespace velmo::mcp {

void ElementReferences::beginObservation() {
    observationStarts_.push_back(next_);
    if (observationStarts_.size() <= keptObservations) return;
    observationStarts_.pop_front();
    // If the two oldest starts are 1 and 6, the ninth observation drops 1 and erases references 1
    // to 5.
    references_.erase(references_.begin(), references_.lower_bound(observationStarts_.front()));
}

std::string ElementReferences::add(const std::shared_ptr<const ObservedWindow>& window, std::string elementId) {
    std::uint64_t number = next_++;
    references_.emplace(number, Entry{window, std::move(elementId)});
    return "e" + std::to_string(number);
}

std::optional<ElementReference> ElementReferences::find(std::string_view name) const {
    // Each number has one spelling: e7 can resolve, e07 and e0 cannot.
    if (name.size() < 2 || name.front() != 'e' || name[1] == '0') return std::nullopt;
    std::uint64_t number = 0;
    auto [end, error] = std::from_chars(name.data() + 1, name.data() + name.size(), number);
    if (error != std::errc() || end != name.data() + name.size()) return std::nullopt;
    auto found = references_.find(number);
    if (found == references_.end()) return std::nullopt;
    const ObservedWindow& window = *found->second.window;
    return ElementReference{window.stateId, found->second.elementId, window.windowSignature, window.windowFrame, window.pid};
}

}  // namespace velmo::mcp
