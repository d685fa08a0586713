#include "observation/observation_changes.h"

#include <algorithm>
#include <tuple>
#include <unordered_map>

namespace velmo {

namespace {

// "cu.el.v1:STATE:/0/2/1:HASH": the place, "/0/2/1".
std::string placeOf(const std::string& elementId) {
    std::size_t start = elementId.find(':', elementId.find(':') + 1);
    std::size_t end = elementId.rfind(':');
    return start == std::string::npos || end <= start ? elementId : elementId.substr(start + 1, end - start - 1);
}

void flatten(const std::vector<AppStateElement>& elements, std::vector<std::pair<std::string, AppStateElement>>& into) {
    for (const auto& element : elements) {
        AppStateElement alone = element;
        alone.children.clear();
        into.emplace_back(placeOf(element.elementId), std::move(alone));
        flatten(element.children, into);
    }
}

bool sameFields(const AppStateElement& left, const AppStateElement& right) {
    auto fields = [](const AppStateElement& element) {
        return std::tie(element.role, element.label, element.identifier, element.valueSummary, element.frame, element.actions, element.enabled,
                        element.focused, element.selected);
    };
    return fields(left) == fields(right);
}

}  // namespace

ObservationChanges& ObservationChanges::shared() {
    static ObservationChanges changes;
    return changes;
}

std::optional<AppStateChanges> ObservationChanges::since(const std::string& earlierStateId, const std::string& signature,
                                                         const std::vector<AppStateElement>& elements) {
    std::lock_guard lock(mutex_);
    auto earlier = std::find_if(kept_.begin(), kept_.end(), [&](const Kept& kept) { return kept.stateId == earlierStateId; });
    if (earlier == kept_.end() || earlier->signature != signature) return std::nullopt;
    std::unordered_map<std::string, const AppStateElement*> before;
    for (const auto& [place, element] : earlier->elements) before.emplace(place, &element);
    Flattened now;
    flatten(elements, now);
    AppStateChanges changes{earlierStateId, {}, {}, {}};
    for (const auto& [place, element] : now) {
        auto found = before.find(place);
        if (found == before.end()) {
            changes.added.push_back(element);
        } else {
            if (!sameFields(*found->second, element)) changes.changed.push_back(element);
            before.erase(found);
        }
    }
    for (const auto& [place, element] : earlier->elements) {
        if (before.count(place)) changes.removed.push_back(element.elementId);
    }
    return changes;
}

void ObservationChanges::remember(const std::string& stateId, const std::string& signature, const std::vector<AppStateElement>& elements) {
    Kept kept{stateId, signature, {}};
    flatten(elements, kept.elements);
    std::lock_guard lock(mutex_);
    kept_.push_back(std::move(kept));
    while (kept_.size() > observationsKept) kept_.pop_front();
}

}  // namespace velmo
