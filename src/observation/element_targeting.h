#pragma once

// Finding again, in the live tree, an element that a client saw in an
// earlier observation: the observation must still be cached for the
// signature the client expects, its window or related surface must still be
// there under that signature, and the element must be found at the same
// place under the same id and be the very element the observation listed.
// Every failure is an error before any input is sent.

#include <cstdint>
#include <optional>
#include <string>

#include "observation/element_observation_cache.h"
#include "observation/element_snapshot.h"
#include "observation/related_surfaces.h"
#include "platform/accessibility.h"
#include "platform/workspace.h"

namespace velmo {

namespace targeting_message {
inline constexpr std::string_view observationExpired = "AX observation expired or belongs to another helper; observe again before acting.";
inline constexpr std::string_view windowGone = "The observed AX window is no longer available.";
inline constexpr std::string_view windowChanged = "Target state changed before element action.";
inline constexpr std::string_view elementGone = "Element id no longer resolves in the current app state.";
}  // namespace targeting_message

// What a client names an observed element by.
struct ObservedElementReference {
    std::optional<std::string> appName;
    std::optional<std::string> bundleId;
    std::optional<std::int32_t> expectedTargetPid;
    std::string stateId;
    std::string elementId;
    std::string expectedWindowSignature;
};

struct ResolvedTarget {
    RunningApplication application;
    AXElement element;
    std::string windowSignature;
    // Present only for an element of a system colour panel, whose owner
    // then stands in for the expected pid.
    std::optional<std::int32_t> surfaceOwnerPid;
};

// A re-find walk examines at most this many elements, 24 levels deep.
inline constexpr std::int64_t refindElementBudget = 1200;
ElementBudget freshRefindBudget();

// The first resolvable surface, by family (related windows, related menus,
// open menus, colour panels of other processes) and then in each family's
// order, whose signature is exactly the expected one.
std::optional<ResolvableRelatedSurface> resolveRelatedSurface(const RunningApplication& application, const std::string& expectedSignature);

// Depth first, sheets first, in the snapshot's own order, so that an element
// the snapshot listed is met again at the same path while the tree holds.
// Stops at the first element carrying the id: it is returned only when it
// is the element the observation recorded.
std::optional<AXElement> findElement(const AXElement& root, const std::string& stateId, const std::string& targetId, const std::string& rootPath,
                                     std::int64_t depth, ElementBudget& budget);

// The element at its recorded address under root: at each level the child
// at the recorded index must be the element the observation listed there,
// no ancestor a closed menu, and the last one must still carry the id.
// Bounded like the search, one element per level.
std::optional<AXElement> findAtAddress(const AXElement& root, const std::string& stateId, const std::string& targetId, const std::string& rootPath,
                                       const ElementAddress& address, ElementBudget& budget);

// Whether the two places are one: the same container and the same row and
// column of a table, or else the same index.
bool isSamePlace(const AXChildPlace& first, const AXChildPlace& second);
// Whether the element is the child at the place, asked afresh.
bool isAtPlace(const AXElement& element, const AXChildPlace& place);

// Throws invalidArgument "app_not_found", staleElement, targetIntercepted
// or osEventFailed "window_missing".
ResolvedTarget resolveObservedElement(const ObservedElementReference& reference);

}  // namespace velmo
