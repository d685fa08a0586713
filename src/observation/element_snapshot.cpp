#include "observation/element_snapshot.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>

#include "platform/accessibility_names.h"
#include "observation/accessibility_readers.h"
#include "observation/element_observation_cache.h"
#include "observation/redaction.h"
#include "platform/platform.h"

namespace velmo {

namespace {

bool pastDeadline(const ElementBudget& budget) { return platform().clock->monotonicNow() > budget.deadline; }

bool outOfBudget(ElementBudget& budget) { return budget.remaining < 1 || pastDeadline(budget); }

// A read the application did not answer in time ends the whole walk: an
// element read in part would show as one without a name or children. Past
// the deadline reads fail at once, which is the wall-clock bound, not the
// application's silence.
void stopUnanswered(ElementBudget& budget) {
    budget.unanswered = budget.unanswered || !pastDeadline(budget);
    budget.truncated = true;
    budget.remaining = 0;
}

// The first elements of a level, as many as the budget can still list: the
// walk reaches no more of them, so the rest are not fetched ahead either.
std::vector<AXElement> withinBudget(std::vector<AXElement> elements, std::int64_t remaining) {
    elements.resize(static_cast<std::size_t>(std::clamp<std::int64_t>(remaining, 0, static_cast<std::int64_t>(elements.size()))));
    return elements;
}

bool contains(const std::vector<AXElement>& elements, const AXElement& element) {
    return std::find(elements.begin(), elements.end(), element) != elements.end();
}

AppStateElement describeElement(const AXElement& child, const AXElementRead& read, const std::string& id, const std::string& role,
                                std::optional<std::string> label, std::optional<std::string> identifier,
                                const std::vector<AXElement>& selectedSiblings, bool includeText) {
    AppStateElement element;
    element.elementId = id;
    element.role = role;
    element.label = std::move(label);
    element.identifier = std::move(identifier);
    element.selected = read.selected ? *read.selected : contains(selectedSiblings, child);
    element.valueSummary = redactedValueSummary(read, includeText);
    element.frame = boundaryRect(read.frame);
    element.actions = normalizedActionNames(read.actions);
    element.enabled = read.enabled;
    element.focused = read.focused;
    return element;
}

// Fetches the tree level by level before the depth-first walk reads it, so
// that the round trips to the application grow with the tree's depth rather
// than with its number of branches. Bounded like the walk itself.
void prefetchSubtree(const AXElement& root, const ElementBudget& budget) {
    Accessibility& accessibility = *platform().accessibility;
    std::vector<AXElement> level = axChildren(root);
    std::int64_t fetched = 0;
    for (std::int64_t depth = 0; depth < budget.maxDepth && !level.empty() && fetched < budget.remaining; ++depth) {
        if (pastDeadline(budget)) return;
        level = withinBudget(std::move(level), budget.remaining - fetched);
        accessibility.prefetch(level);
        fetched += static_cast<std::int64_t>(level.size());
        std::vector<AXElement> next;
        for (const auto& element : level) {
            if (accessibility.isClosedMenu(element)) continue;
            auto children = axChildren(element);
            next.insert(next.end(), children.begin(), children.end());
        }
        level = std::move(next);
    }
}

}  // namespace

// 64-bit FNV-1a: xor each byte, then multiply, wrapping modulo 2^64. Bytes are read as unsigned,
// since sign extension of non-ASCII bytes would change the hash. The result is zero-padded to 16
// digits, and empty text gives cbf29ce484222325.
std::string fnv1aHex(std::string_view text) {
    std::uint64_t hash = 14695981039346656037ULL;
    for (unsigned char byte : text) {
        hash ^= byte;
        hash *= 1099511628211ULL;
    }
    char digits[17];
    std::snprintf(digits, sizeof digits, "%016" PRIx64, hash);
    return digits;
}

std::string elementIdPrefix(const std::string& stateId, const std::string& path) { return "cu.el.v1:" + stateId + ":" + path; }

// A changed role, label or identifier changes the id even at the same path. Role "AXButton" with
// label "OK" and no identifier hashes "AXButton|OK|"; an absent part and an empty one hash alike.
std::string elementId(const std::string& stateId, const std::string& path, const std::string& role, const std::optional<std::string>& label,
                      const std::optional<std::string>& identifier) {
    return elementIdPrefix(stateId, path) + ":" + fnv1aHex(role + "|" + label.value_or("") + "|" + identifier.value_or(""));
}

std::vector<ListedChild> sheetsFirst(const std::vector<AXElement>& children) {
    std::vector<ListedChild> sheets;
    std::vector<ListedChild> others;
    for (std::size_t index = 0; index < children.size(); ++index) {
        ListedChild child{index, children[index], axStringRead(children[index], ax::role)};
        bool isSheet = roleKindOf(child.role.value) == AXRoleKind::sheet;
        (isSheet ? sheets : others).push_back(std::move(child));
    }
    sheets.insert(sheets.end(), others.begin(), others.end());
    return sheets;
}

namespace {

std::vector<AppStateElement> buildLevel(const AXElement& root, const std::string& rootId, const std::string& stateId, const std::string& rootPath,
                                        std::int64_t depth, ElementBudget& budget) {
    if (depth >= budget.maxDepth) {
        budget.truncated = true;
        return {};
    }
    if (depth == 0) prefetchSubtree(root, budget);
    auto childrenRead = axChildrenRead(root);
    if (childrenRead.status == AXStatus::cannotComplete) {
        stopUnanswered(budget);
        return {};
    }
    auto children = childrenRead.value.value_or(std::vector<AXElement>{});
    // What a large container left out is as unread as what the budget left.
    if (platform().accessibility->childrenArePartial(root)) budget.truncated = true;
    // One round of requests for the whole level instead of one per read.
    platform().accessibility->prefetch(children);
    auto selectedChildren = axSelectedChildren(root);

    std::vector<AppStateElement> elements;
    elements.reserve(static_cast<std::size_t>(std::clamp<std::int64_t>(budget.remaining, 0, static_cast<std::int64_t>(children.size()))));
    for (const auto& [index, child, roleRead] : sheetsFirst(children)) {
        if (outOfBudget(budget)) {
            budget.truncated = true;
            return elements;
        }
        // The role read for the order says first whether the child answers;
        // the whole read then costs no further round.
        auto childRead = roleRead.status == AXStatus::cannotComplete ? AXResult<AXElementRead>{AXStatus::cannotComplete, std::nullopt}
                                                                      : axElementRead(child, {.value = true, .actions = true});
        if (childRead.status == AXStatus::cannotComplete) {
            stopUnanswered(budget);
            return elements;
        }
        --budget.remaining;
        ++budget.visited;
        const AXElementRead read = childRead.value.value_or(AXElementRead{});

        std::string path = rootPath + "/" + std::to_string(index);
        std::string role = read.role.value_or("unknown");
        auto label = redactedLabel(read);
        auto identifier = redactedIdentifier(read);
        std::string id = elementId(stateId, path, role, label, identifier);
        ElementObservationCache::shared().record(stateId, id, child);
        ElementObservationCache::shared().recordAddress(stateId, id, rootId, index);
        if (auto place = platform().accessibility->transientPlace(child)) ElementObservationCache::shared().recordPlace(stateId, id, *place);

        AppStateElement element = describeElement(child, read, id, role, std::move(label), std::move(identifier), selectedChildren, budget.includeTextValues);
        // A closed menu's items are not on the screen; they are walked, and
        // spend the budget, only while it is open.
        if (!platform().accessibility->isClosedMenu(child)) element.children = buildLevel(child, id, stateId, path, depth + 1, budget);
        elements.push_back(std::move(element));
    }
    return elements;
}

}  // namespace

std::vector<AppStateElement> buildElements(const AXElement& root, const std::string& stateId, const std::string& rootPath, std::int64_t depth,
                                           ElementBudget& budget) {
    return buildLevel(root, "", stateId, rootPath, depth, budget);
}

}  // namespace velmo
