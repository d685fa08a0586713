#include "observation/element_targeting.h"

#include <algorithm>
#include <cctype>

#include "observation/running_app_lookup.h"
#include "platform/accessibility_names.h"
#include "observation/accessibility_readers.h"
#include "observation/element_observation_cache.h"
#include "observation/redaction.h"
#include "platform/platform.h"
#include "protocol/service_error.h"

namespace velmo {

namespace {

constexpr std::string_view colorPanelKind = "system_color_panel";
constexpr std::string_view windowRootPath = "/0";

std::string childId(const std::string& stateId, const std::string& path, const AXElement& child, const std::optional<std::string>& role) {
    AXElementRead read = axRead(child, {.value = true});
    return elementId(stateId, path, role.value_or("unknown"), redactedLabel(read), redactedIdentifier(read));
}

std::string childId(const std::string& stateId, const std::string& path, const AXElement& child) {
    AXElementRead read = axRead(child, {.value = true});
    return elementId(stateId, path, read.role.value_or("unknown"), redactedLabel(read), redactedIdentifier(read));
}

// Found at its address first; the search runs only when the address no
// longer holds the element the observation listed.
std::optional<AXElement> refind(const AXElement& root, const ObservedElementReference& reference, const std::string& rootPath,
                                const std::optional<ElementAddress>& address) {
    if (address) {
        ElementBudget budget = freshRefindBudget();
        if (auto element = findAtAddress(root, reference.stateId, reference.elementId, rootPath, *address, budget)) return element;
    }
    ElementBudget budget = freshRefindBudget();
    return findElement(root, reference.stateId, reference.elementId, rootPath, 0, budget);
}

std::optional<ResolvedTarget> resolveInSurface(const RunningApplication& application, const AXElement& cachedRoot,
                                               const ObservedElementReference& reference, const std::optional<ElementAddress>& address) {
    auto surface = resolveRelatedSurface(application, reference.expectedWindowSignature);
    if (!surface || surface->root != cachedRoot) return std::nullopt;
    auto element = refind(surface->root, reference, surface->path, address);
    if (!element) return std::nullopt;
    std::optional<std::int32_t> ownerPid = surface->kind == colorPanelKind ? surface->ownerPid : std::nullopt;
    return ResolvedTarget{application, *element, surface->signature, ownerPid};
}

ResolvedTarget resolveInWindow(const RunningApplication& application, const AXElement& cachedRoot, const ObservedElementReference& reference,
                               const std::optional<ElementAddress>& address) {
    auto windows = appWindows(platform().accessibility->applicationElement(application.processIdentifier));
    auto window = std::find(windows.begin(), windows.end(), cachedRoot);
    if (window == windows.end()) throw VelmoComputerUseError::staleElement(std::string(targeting_message::windowGone));
    std::string signature = windowSignature(application, *window);
    if (signature != reference.expectedWindowSignature) throw VelmoComputerUseError::targetIntercepted(std::string(targeting_message::windowChanged));
    auto element = refind(*window, reference, std::string(windowRootPath), address);
    if (!element) throw VelmoComputerUseError::staleElement(std::string(targeting_message::elementGone));
    return ResolvedTarget{application, *element, signature, std::nullopt};
}

}  // namespace

ElementBudget freshRefindBudget() {
    // The deadline is an absolute time, so a budget has to be made right before its walk. Text
    // values are off because the walk only compares ids and summarises no values.
    return ElementBudget(refindElementBudget, false, platform().clock->monotonicNow() + ElementBudget::wallClockLimitSeconds);
}

std::optional<ResolvableRelatedSurface> resolveRelatedSurface(const RunningApplication& application, const std::string& expectedSignature) {
    return firstRelatedSurface(application, expectedSignature);
}

namespace {

// An id names the path it was formed under, so a walk from another root
// path can never meet it; such a walk is not started.
bool formedUnder(const std::string& stateId, const std::string& targetId, const std::string& rootPath) {
    // The added slash keeps root "/related/1" from accepting an id formed under "/related/10".
    return targetId.starts_with(elementIdPrefix(stateId, rootPath + "/"));
}

// The path an id was formed under, when it is that of a child of rootPath.
std::optional<std::string> childPathUnder(const std::string& stateId, const std::string& targetId, const std::string& rootPath) {
    std::string prefix = elementIdPrefix(stateId, rootPath + "/");
    std::size_t end = targetId.rfind(':');
    if (!targetId.starts_with(prefix) || end == std::string::npos || end <= prefix.size()) return std::nullopt;
    std::string index = targetId.substr(prefix.size(), end - prefix.size());
    if (!std::all_of(index.begin(), index.end(), [](unsigned char digit) { return std::isdigit(digit); })) return std::nullopt;
    return rootPath + "/" + index;
}

// The child the container holds at the observed place, when it is still what
// the observation listed there (its role, label and identifier, which its
// id names) and its container still builds it on demand.
std::optional<AXElement> childAtObservedPlace(const AXChildPlace& place, const std::string& stateId, const std::string& targetId,
                                              const std::string& path) {
    auto child = platform().accessibility->childAtPlace(place);
    if (!child.succeeded() || childId(stateId, path, *child.value) != targetId) return std::nullopt;
    auto now = platform().accessibility->transientPlace(*child.value);
    if (!now || now->container != place.container) return std::nullopt;
    return child.value;
}

}  // namespace

std::optional<AXElement> findElement(const AXElement& root, const std::string& stateId, const std::string& targetId, const std::string& rootPath,
                                     std::int64_t depth, ElementBudget& budget) {
    // A slow application ends the walk like a spent budget does.
    if (depth == 0 && !formedUnder(stateId, targetId, rootPath)) return std::nullopt;
    if (budget.remaining < 1 || depth >= budget.maxDepth || platform().clock->monotonicNow() > budget.deadline) {
        budget.truncated = true;
        return std::nullopt;
    }
    --budget.remaining;
    ++budget.visited;
    // A container that builds its children as they are asked for answers
    // every read with new objects: an observed child of the container met
    // again at its own path is read again at its place there.
    if (auto place = ElementObservationCache::shared().place(stateId, targetId, platform().clock->now()); place && place->container == root) {
        if (auto path = childPathUnder(stateId, targetId, rootPath)) return childAtObservedPlace(*place, stateId, targetId, *path);
    }
    auto children = axChildren(root);
    // One batch per level, as the observation's walk reads it.
    platform().accessibility->prefetch(children);
    for (const auto& [index, child, role] : sheetsFirst(children)) {
        std::string path = rootPath + "/" + std::to_string(index);
        if (childId(stateId, path, child, role.value) == targetId) {
            // The first element with the id decides; a namesake further on is never considered.
            if (ElementObservationCache::shared().matches(stateId, targetId, child, platform().clock->now())) return child;
            return std::nullopt;
        }
        // A closed menu's items are never observed, and reading them would
        // spend the walk's budget before it reaches the window's content.
        if (platform().accessibility->isClosedMenu(child)) continue;
        if (auto found = findElement(child, stateId, targetId, path, depth + 1, budget)) return found;
    }
    return std::nullopt;
}

std::optional<AXElement> findAtAddress(const AXElement& root, const std::string& stateId, const std::string& targetId, const std::string& rootPath,
                                       const ElementAddress& address, ElementBudget& budget) {
    if (!formedUnder(stateId, targetId, rootPath) || address.steps.empty()) return std::nullopt;
    AXElement parent = root;
    std::string path = rootPath;
    for (std::size_t depth = 0; depth < address.steps.size(); ++depth) {
        // The search's own bounds, level by level, so that the address finds
        // nothing the search could not reach.
        if (budget.remaining < 1 || static_cast<std::int64_t>(depth) >= budget.maxDepth || platform().clock->monotonicNow() > budget.deadline) {
            budget.truncated = true;
            return std::nullopt;
        }
        --budget.remaining;
        ++budget.visited;
        const ElementAddress::Step& step = address.steps[depth];
        bool last = depth + 1 == address.steps.size();
        if (last) {
            if (auto place = ElementObservationCache::shared().place(stateId, targetId, platform().clock->now()); place && place->container == parent) {
                return childAtObservedPlace(*place, stateId, targetId, path + "/" + std::to_string(step.index));
            }
        }
        auto children = axChildren(parent);
        if (step.index >= children.size()) return std::nullopt;
        const AXElement& child = children[step.index];
        path += "/" + std::to_string(step.index);
        // An ancestor must be the very element the observation listed there,
        // and open: the search never enters a closed menu.
        if (child != step.element) return std::nullopt;
        if (last) return childId(stateId, path, child) == targetId ? std::optional(child) : std::nullopt;
        if (platform().accessibility->isClosedMenu(child)) return std::nullopt;
        parent = child;
    }
    return std::nullopt;
}

bool isSamePlace(const AXChildPlace& first, const AXChildPlace& second) {
    if (first.container != second.container) return false;
    if (first.row && first.column && second.row && second.column) return *first.row == *second.row && *first.column == *second.column;
    return first.index >= 0 && first.index == second.index;
}

bool isAtPlace(const AXElement& element, const AXChildPlace& place) {
    auto own = platform().accessibility->transientPlace(element);
    return own && isSamePlace(*own, place);
}

ResolvedTarget resolveObservedElement(const ObservedElementReference& reference) {
    // Reads during the search are shared and batched; the scope ends with
    // it, so that the checks after it read afresh.
    AccessibilityReadScope scope(*platform().accessibility, platform().clock->monotonicNow() + ElementBudget::wallClockLimitSeconds);
    RunningApplication application = resolveRunningApp(reference.appName, reference.bundleId, std::nullopt, reference.expectedTargetPid);
    auto cachedRoot = ElementObservationCache::shared().root(reference.stateId, reference.expectedWindowSignature, platform().clock->now());
    if (!cachedRoot) throw VelmoComputerUseError::staleElement(std::string(targeting_message::observationExpired));
    auto address = ElementObservationCache::shared().address(reference.stateId, reference.elementId, platform().clock->now());
    // An element the observation of a window listed is never one of a
    // related surface, whose ids name paths of their own: the surfaces
    // (other applications' windows among them) are not listed for it.
    bool ofObservedWindow = address && address->family == SurfaceFamily::window;
    if (!ofObservedWindow) {
        if (auto target = resolveInSurface(application, *cachedRoot, reference, address)) return std::move(*target);
    }
    return resolveInWindow(application, *cachedRoot, reference, address);
}

}  // namespace velmo
