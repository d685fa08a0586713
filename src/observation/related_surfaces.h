#pragma once

// Surfaces beside the observed window that an agent may need: floating
// panels, palettes, dialogs, menus and system colour panels. Each is walked
// as an observation of its own, under its own signature and root path.

#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "observation/element_snapshot.h"
#include "protocol/operations/observe_app_state.h"
#include "platform/accessibility.h"
#include "platform/workspace.h"

namespace velmo {

// Pairs a root element with the signature and path it goes by, so that a surface named by those
// strings can be matched to the element itself.
struct ResolvableRelatedSurface {
    AXElement root;
    std::string signature;
    std::string path;
    std::string kind;
    // May be empty, so test it before use.
    std::optional<std::int32_t> ownerPid;
};

struct OpenMenuRoot {
    AXElement root;
    std::string title;
    std::string path;
};

std::vector<AppStateRelatedWindow> buildRelatedSurfaces(const RunningApplication& application, const std::string& primarySignature, bool openOverlays,
                                                        bool includeTextValues);
std::vector<AppStateRelatedWindow> buildRelatedWindowSurfaces(const RunningApplication& application, const std::string& primarySignature,
                                                              bool skipPlainWindows, bool includeTextValues);
std::vector<AppStateRelatedWindow> buildOpenMenuSurfaces(const RunningApplication& application, bool includeTextValues);
std::vector<AppStateRelatedWindow> buildRelatedMenuSurfaces(const RunningApplication& application);
// Takes a process id rather than an application, unlike the other build functions.
std::vector<AppStateRelatedWindow> buildSystemColorPanelSurfaces(pid_t excludedPid);
std::vector<OpenMenuRoot> openMenuRoots(const RunningApplication& application);

// Each argument is optional because an accessibility element need not expose a role, subrole or
// title.
std::string relatedWindowKind(const std::optional<std::string>& role, const std::optional<std::string>& subrole, const std::optional<std::string>& title);
bool isSystemColorPanelSurface(const std::optional<std::string>& role, const std::optional<std::string>& subrole, const std::optional<std::string>& title);
std::int64_t relatedSurfaceElementBudget(std::string_view kind);
std::string relatedSurfaceSignature(const RunningApplication& application, std::string_view kindWord, const std::string& title);
bool shouldProjectRelatedMenuSurface(const std::string& title, const std::vector<AppStateElement>& elements);
std::vector<std::string> collectElementText(const std::vector<AppStateElement>& elements, std::size_t limit);

std::vector<ResolvableRelatedSurface> resolvableRelatedWindowSurfaces(const RunningApplication& application);
std::vector<ResolvableRelatedSurface> resolvableRelatedMenuSurfaces(const RunningApplication& application);
std::vector<ResolvableRelatedSurface> resolvableOpenMenuSurfaces(const RunningApplication& application);
std::vector<ResolvableRelatedSurface> resolvableSystemColorPanelSurfaces(pid_t excludedPid);
// The first surface, by family (related windows, related menus, open menus,
// colour panels of other processes) and then in each family's order, whose
// signature is exactly this one; a family is listed only as far as needed.
std::optional<ResolvableRelatedSurface> firstRelatedSurface(const RunningApplication& application, const std::string& signature);

}  // namespace velmo
