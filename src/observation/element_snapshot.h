#pragma once

// A bounded, redacted snapshot of the tree under one root, with element ids
// that are stable for the same element in the same place and bound to one
// observation.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/accessibility.h"
#include "protocol/boundary_rect.h"
#include "protocol/operations/observe_app_state.h"

namespace velmo {

// Shared by every level of one walk.
struct ElementBudget {
    static constexpr std::int64_t depthLimit = 24;
    // A count budget does not bound time when an application answers slowly;
    // past this a walk stops as if its budget were spent.
    static constexpr double wallClockLimitSeconds = 5.0;

    // deadline: seconds on the monotonic clock, shared by every walk of one request.
    ElementBudget(std::int64_t initialCount, bool includeText, double deadlineAt)
        : initial(initialCount), remaining(initialCount), includeTextValues(includeText), deadline(deadlineAt) {}

    std::int64_t initial;
    std::int64_t remaining;
    std::int64_t maxDepth = depthLimit;
    std::int64_t visited = 0;
    bool truncated = false;
    // The application did not answer a read before the deadline: the walk
    // stopped there, and what it listed is not what the window holds.
    bool unanswered = false;
    bool includeTextValues;
    double deadline;  // on the monotonic clock
};

// Walks the children of root (depth 0 for the root's children) and registers
// every listed element in the observation cache under stateId.
std::vector<AppStateElement> buildElements(const AXElement& root, const std::string& stateId, const std::string& rootPath, std::int64_t depth,
                                           ElementBudget& budget);

// A child as a walk meets it: its index in the platform's order and its
// role, read once for both the order and the element's id.
struct ListedChild {
    std::size_t index;
    AXElement element;
    AXResult<std::string> role;
};

// Sheets first, then the rest.
std::vector<ListedChild> sheetsFirst(const std::vector<AXElement>& children);

std::string fnv1aHex(std::string_view text);
// What every id formed under the path (and below it) starts with.
std::string elementIdPrefix(const std::string& stateId, const std::string& path);
std::string elementId(const std::string& stateId, const std::string& path, const std::string& role, const std::optional<std::string>& label,
                      const std::optional<std::string>& identifier);

}  // namespace velmo
