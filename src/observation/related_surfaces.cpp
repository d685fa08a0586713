#include "observation/related_surfaces.h"

#include <algorithm>
#include <array>
#include <functional>

#include "platform/accessibility_names.h"
#include "observation/accessibility_readers.h"
#include "observation/app_state_observation.h"
#include "observation/element_observation_cache.h"
#include "observation/redaction.h"
#include "observation/text_units.h"
#include "platform/platform.h"

namespace velmo {

namespace {

// Applies to each family by itself, and only to surfaces that are reported.
constexpr std::size_t surfacesPerFamily = 4;
constexpr std::int64_t menuBudget = 180;
constexpr std::int64_t colorPanelBudget = 260;
constexpr std::size_t menuTextLimit = 40;
constexpr std::string_view systemApplicationPrefix = "com.apple.";

// One marker found is enough for the row to match. Rows with fewer than three markers leave the
// other slots as empty views.
struct KindRule {
    std::array<std::string_view, 3> markers;
    std::string_view kind;
};

// First matching row wins; the colour-panel test comes before these.
constexpr std::array kindRules{
    KindRule{{"palette"}, "palette"},
    KindRule{{"floating"}, "floating_panel"},
    KindRule{{"dialog"}, "dialog"},
    KindRule{{"panel"}, "panel"},
    KindRule{{"颜色", "color", "colour"}, "palette"},
};

// Lower case, like the text they are compared with. A window titled just "Color" matches none of
// these and falls to the kind rules, where the last row makes it a palette unless an earlier row
// matches.
constexpr std::array colorPanelMarkers{std::string_view("color panel"), std::string_view("colour panel"), std::string_view("colorpanel"),
                                       std::string_view("nscolorpanel"), std::string_view("colors"), std::string_view("colours"),
                                       std::string_view("颜色"), std::string_view("色彩")};

constexpr std::array formattingWords{std::string_view("颜色"), std::string_view("色彩"), std::string_view("填充"), std::string_view("描边"),
                                     std::string_view("尺寸"), std::string_view("大小"), std::string_view("format"), std::string_view("color"),
                                     std::string_view("colour"), std::string_view("fill"), std::string_view("stroke"), std::string_view("size"),
                                     std::string_view("width"), std::string_view("height")};

template <class Markers>
bool containsAny(const std::string& text, const Markers& markers) {
    // An empty marker would be found at the start of every text, so without the emptiness test a
    // row with unused slots would match everything.
    return std::any_of(std::begin(markers), std::end(markers), [&](std::string_view marker) { return !marker.empty() && text.find(marker) != std::string::npos; });
}

// Missing parts leave no gap. "AXWindow", "AXFloatingWindow" and "Inspector" give "axwindow
// axfloatingwindow inspector", which the kind rules then read as a floating panel.
std::string joinedLowercase(const std::optional<std::string>& role, const std::optional<std::string>& subrole, const std::optional<std::string>& title) {
    std::string joined;
    for (const auto* part : {&role, &subrole, &title}) {
        if (!*part) continue;
        if (!joined.empty()) joined += " ";
        joined += lowercased(**part);
    }
    return joined;
}

AXElement applicationElementOf(const RunningApplication& application) {
    return platform().accessibility->applicationElement(application.processIdentifier);
}

std::vector<AXElement> windowsOf(const RunningApplication& application) {
    auto value = platform().accessibility->copyAttributeValue(applicationElementOf(application), ax::windows);
    // A failed read and a value that is not an element list both count as having no windows.
    if (!value.succeeded()) return {};
    if (auto* list = std::get_if<std::vector<AXElement>>(&*value.value)) return *list;
    return {};
}

// The index is the window's place in the platform's list, counting windows that are later skipped.
// It becomes part of the path, so it must not be renumbered after filtering.
struct ClassifiedWindow {
    AXElement window;
    std::size_t index;
    std::optional<std::string> role;
    std::optional<std::string> subrole;
    std::optional<std::string> title;
    std::string kind;
};

ClassifiedWindow classify(const AXElement& window, std::size_t index) {
    AXElementRead read = axRead(window);
    ClassifiedWindow classified{window, index, read.role, read.subrole, read.title, {}};
    classified.kind = relatedWindowKind(classified.role, classified.subrole, classified.title);
    return classified;
}

std::string menuTitle(const AXElement& item, std::size_t index) {
    AXElementRead read = axRead(item, {.value = true});
    if (auto label = redactedLabel(read)) return *label;
    if (read.title) return *read.title;
    return "menu-" + std::to_string(index);
}

// The item is what sits in the bar; the root is where the walk of its menu starts.
struct MenuBarItem {
    AXElement item;
    AXElement root;
    std::size_t index;
    std::string title;
};

std::vector<MenuBarItem> menuBarItems(const RunningApplication& application) {
    auto menuBar = axElementAttribute(applicationElementOf(application), ax::menuBar);
    if (!menuBar) return {};
    std::vector<MenuBarItem> items;
    auto children = axChildren(*menuBar);
    for (std::size_t index = 0; index < children.size(); ++index) {
        // An item without a menu attribute serves as its own root, so it still gets a surface and
        // keeps its place in the numbering.
        AXElement root = axElementAttribute(children[index], ax::menu).value_or(children[index]);
        items.push_back({children[index], root, index, menuTitle(children[index], index)});
    }
    return items;
}

// The first child with the menu role; else the item's own "AXMenu", for
// toolkits (GTK) whose menu-bar item publishes the menu's items itself.
std::optional<AXElement> openMenuOfItem(const AXElement& item) {
    for (const auto& child : axChildren(item)) {
        if (axRead(child).roleKind == AXRoleKind::menu) return child;
    }
    return axElementAttribute(item, ax::menu);
}

// The pointers lead into the given list, which must stay alive and unchanged while they are used.
std::vector<const RunningApplication*> systemApplications(const std::vector<RunningApplication>& applications, pid_t excludedPid) {
    std::vector<const RunningApplication*> kept;
    for (const auto& application : applications) {
        // The excluded process is the observed application, whose own windows belong to the
        // related-window family.
        if (application.processIdentifier == excludedPid) continue;
        // A missing bundle id becomes an empty text, which lacks the prefix, so such a process is
        // left out.
        if (lowercased(application.bundleIdentifier.value_or("")).starts_with(systemApplicationPrefix)) kept.push_back(&application);
    }
    return kept;
}

bool qualifiesAsColorPanel(const ClassifiedWindow& window) {
    return window.kind == "system_color_panel" || isSystemColorPanelSurface(window.role, window.subrole, window.title);
}

std::string colorPanelPath(const RunningApplication& owner, std::size_t index) {
    // The pid keeps panels of different owners apart: window 1 of process 512 gets
    // "/system-color/512/1".
    return "/system-color/" + std::to_string(owner.processIdentifier) + "/" + std::to_string(index);
}

}  // namespace

std::string relatedWindowKind(const std::optional<std::string>& role, const std::optional<std::string>& subrole, const std::optional<std::string>& title) {
    if (isSystemColorPanelSurface(role, subrole, title)) return "system_color_panel";
    std::string joined = joinedLowercase(role, subrole, title);
    for (const auto& rule : kindRules) {
        if (containsAny(joined, rule.markers)) return std::string(rule.kind);
    }
    if (roleKindOf(role) == AXRoleKind::window) return "window";
    return "ignored";
}

bool isSystemColorPanelSurface(const std::optional<std::string>& role, const std::optional<std::string>& subrole, const std::optional<std::string>& title) {
    return containsAny(joinedLowercase(role, subrole, title), colorPanelMarkers);
}

std::int64_t relatedSurfaceElementBudget(std::string_view kind) {
    if (kind == "system_color_panel") return colorPanelBudget;
    if (kind == "palette" || kind == "floating_panel" || kind == "panel") return 180;
    // Dialogs and plain windows. Menus do not come through here; their builders pass the menu
    // budget directly.
    return 120;
}

// For example "Editor|org.example.editor|menu|Format". The kind word keeps a menu-bar menu and an
// open menu of the same title apart, so that each resolves in its own family.
std::string relatedSurfaceSignature(const RunningApplication& application, std::string_view kindWord, const std::string& title) {
    return application.localizedName.value_or("unknown") + "|" + stableBundleIdentifier(application).value_or("unknown") + "|" + std::string(kindWord) +
           "|" + title;
}

std::vector<std::string> collectElementText(const std::vector<AppStateElement>& elements, std::size_t limit) {
    std::vector<std::string> texts;
    // A lambda cannot name itself, so it receives itself as an argument in order to recurse. Texts
    // are gathered parent first, the label before the value.
    auto visit = [&](auto&& self, const std::vector<AppStateElement>& level) -> void {
        for (const auto& element : level) {
            if (texts.size() >= limit) return;
            if (element.label && !element.label->empty()) texts.push_back(*element.label);
            if (element.valueSummary && !element.valueSummary->empty()) texts.push_back(*element.valueSummary);
            // Tested again before descending, so a full list does not go on into the children.
            if (texts.size() >= limit) return;
            self(self, element.children);
        }
    };
    visit(visit, elements);
    return texts;
}

bool shouldProjectRelatedMenuSurface(const std::string& title, const std::vector<AppStateElement>& elements) {
    // The title counts too: a menu called "Format" qualifies even when its walk listed nothing.
    std::string joined = title;
    for (const auto& text : collectElementText(elements, menuTextLimit)) joined += " " + text;
    // Words match inside longer ones, so an item "Resize" qualifies through "size".
    return containsAny(lowercased(joined), formattingWords);
}

std::vector<OpenMenuRoot> openMenuRoots(const RunningApplication& application) {
    std::vector<OpenMenuRoot> roots;
    AXElement applicationElement = applicationElementOf(application);
    if (auto menuBar = axElementAttribute(applicationElement, ax::menuBar)) {
        auto items = axChildren(*menuBar);
        for (std::size_t index = 0; index < items.size(); ++index) {
            if (axRead(items[index]).selected != true) continue;
            if (auto root = openMenuOfItem(items[index])) roots.push_back({*root, menuTitle(items[index], index), "/openmenu/bar/" + std::to_string(index)});
        }
    }
    auto children = axChildren(applicationElement);
    for (std::size_t index = 0; index < children.size(); ++index) {
        // A menu, or what stands for its menu (a menu button that publishes its items).
        AXRoleKind role = axRead(children[index]).roleKind;
        bool standsForMenu = role != AXRoleKind::window && axElementAttribute(children[index], ax::menu) == children[index];
        if (role != AXRoleKind::menu && !standsForMenu) continue;
        roots.push_back({children[index], "context menu " + std::to_string(index + 1), "/openmenu/app/" + std::to_string(index)});
    }
    return roots;
}

namespace {

// A surface as its family lists it, before any walk.
struct SurfaceCandidate {
    AXElement root;
    std::string signature;
    std::string path;
    std::string kind;
    RunningApplication owner;
    std::optional<std::string> title;
    // Read for the surface's frame and roles where the root's own reads
    // fail: a menu-bar item stands for its menu.
    std::optional<AXElement> describedBy;
};

// What an observation leaves out of a family: the observed window itself
// and, for a look at open overlays, plain windows.
struct SurfaceFilter {
    const std::string* observedSignature = nullptr;
    bool skipPlainWindows = false;
};

// Called for each candidate in the family's order; false ends the listing.
using CandidateVisitor = std::function<bool(SurfaceCandidate&&)>;

void listRelatedWindows(const RunningApplication& application, const SurfaceFilter& filter, const CandidateVisitor& visit) {
    auto windows = windowsOf(application);
    for (std::size_t index = 0; index < windows.size(); ++index) {
        // The observed window is told by its signature before any other read of it.
        std::optional<std::string> signature;
        if (filter.observedSignature) {
            signature = windowSignature(application, windows[index]);
            if (*signature == *filter.observedSignature) continue;
        }
        ClassifiedWindow window = classify(windows[index], index);
        if (window.kind == "ignored" || (filter.skipPlainWindows && window.kind == "window")) continue;
        if (!signature) signature = windowSignature(application, window.window);
        if (!visit({window.window, *signature, "/related/" + std::to_string(index), window.kind, application, window.title, std::nullopt})) return;
    }
}

void listRelatedMenus(const RunningApplication& application, const SurfaceFilter&, const CandidateVisitor& visit) {
    for (auto& item : menuBarItems(application)) {
        if (!visit({item.root, relatedSurfaceSignature(application, "menu", item.title), "/menu/" + std::to_string(item.index), "menu", application,
                    item.title, item.item})) {
            return;
        }
    }
}

void listOpenMenus(const RunningApplication& application, const SurfaceFilter&, const CandidateVisitor& visit) {
    for (auto& root : openMenuRoots(application)) {
        if (!visit({root.root, relatedSurfaceSignature(application, "open_menu", root.title), root.path, "menu", application, root.title, std::nullopt})) {
            return;
        }
    }
}

// Windows of other processes: the application is the one they exclude.
void listSystemColorPanels(const RunningApplication& application, const SurfaceFilter&, const CandidateVisitor& visit) {
    auto applications = platform().workspace->runningApplications();
    for (const auto* owner : systemApplications(applications, application.processIdentifier)) {
        auto windows = windowsOf(*owner);
        for (std::size_t index = 0; index < windows.size(); ++index) {
            ClassifiedWindow window = classify(windows[index], index);
            if (!qualifiesAsColorPanel(window)) continue;
            if (!visit({window.window, windowSignature(*owner, window.window), colorPanelPath(*owner, index), "system_color_panel", *owner, window.title,
                        std::nullopt})) {
                return;
            }
        }
    }
}

std::int64_t menuElementBudget(std::string_view) { return menuBudget; }

struct SurfaceFamilyRow {
    SurfaceFamily family;
    void (*list)(const RunningApplication&, const SurfaceFilter&, const CandidateVisitor&);
    std::int64_t (*elementBudget)(std::string_view kind);
    // Whether its walks read text values when the request asks for them.
    bool readsTextValues;
    // Whether it reports a walked surface; without a test it reports each,
    // and its listing ends with the last one reported. With one every
    // candidate is walked (and its elements registered) first.
    bool (*projects)(const SurfaceCandidate&, const AppStateRelatedWindow&);
};

bool projectsFormattingMenu(const SurfaceCandidate& candidate, const AppStateRelatedWindow& surface) {
    return shouldProjectRelatedMenuSurface(*candidate.title, surface.elements);
}

// In the order a re-find lists them.
constexpr std::array surfaceFamilies{
    SurfaceFamilyRow{SurfaceFamily::relatedWindows, &listRelatedWindows, &relatedSurfaceElementBudget, true, nullptr},
    SurfaceFamilyRow{SurfaceFamily::relatedMenus, &listRelatedMenus, &menuElementBudget, false, &projectsFormattingMenu},
    SurfaceFamilyRow{SurfaceFamily::openMenus, &listOpenMenus, &menuElementBudget, true, nullptr},
    SurfaceFamilyRow{SurfaceFamily::systemColorPanels, &listSystemColorPanels, &relatedSurfaceElementBudget, false, nullptr},
};

const SurfaceFamilyRow& familyRow(SurfaceFamily family) {
    return *std::find_if(surfaceFamilies.begin(), surfaceFamilies.end(), [&](const SurfaceFamilyRow& row) { return row.family == family; });
}

AppStateRelatedWindow buildSurface(const SurfaceFamilyRow& row, const SurfaceCandidate& candidate, bool includeTextValues) {
    Platform& desktop = platform();
    AppStateRelatedWindow surface;
    surface.stateId = ElementObservationCache::shared().begin(candidate.root, candidate.signature, desktop.clock->now(), row.family);
    // Its own bound; the request's read scope ends every walk at the request's bound anyway.
    ElementBudget budget(row.elementBudget(candidate.kind), row.readsTextValues && includeTextValues,
                         desktop.clock->monotonicNow() + ElementBudget::wallClockLimitSeconds);
    surface.elements = buildElements(candidate.root, surface.stateId, candidate.path, 0, budget);
    surface.windowSignature = candidate.signature;
    surface.kind = candidate.kind;
    surface.ownerAppName = candidate.owner.localizedName;
    surface.ownerBundleId = stableBundleIdentifier(candidate.owner);
    surface.ownerPid = candidate.owner.processIdentifier;
    surface.title = candidate.title;
    AppStateWindow description = describeWindow(candidate.root);
    AppStateWindow fallback = candidate.describedBy ? describeWindow(*candidate.describedBy) : AppStateWindow{};
    surface.frame = description.frame ? description.frame : fallback.frame;
    surface.role = description.role ? description.role : fallback.role;
    surface.subrole = description.subrole ? description.subrole : fallback.subrole;
    return surface;
}

std::vector<AppStateRelatedWindow> buildFamily(SurfaceFamily family, const RunningApplication& application, const SurfaceFilter& filter,
                                               bool includeTextValues) {
    const SurfaceFamilyRow& row = familyRow(family);
    std::vector<AppStateRelatedWindow> surfaces;
    row.list(application, filter, [&](SurfaceCandidate&& candidate) {
        AppStateRelatedWindow surface = buildSurface(row, candidate, includeTextValues);
        if (!row.projects) {
            surfaces.push_back(std::move(surface));
            return surfaces.size() < surfacesPerFamily;
        }
        if (surfaces.size() < surfacesPerFamily && row.projects(candidate, surface)) surfaces.push_back(std::move(surface));
        return true;
    });
    return surfaces;
}

ResolvableRelatedSurface resolvable(SurfaceCandidate&& candidate) {
    return {std::move(candidate.root), std::move(candidate.signature), std::move(candidate.path), std::move(candidate.kind),
            candidate.owner.processIdentifier};
}

std::vector<ResolvableRelatedSurface> resolvableFamily(SurfaceFamily family, const RunningApplication& application) {
    std::vector<ResolvableRelatedSurface> surfaces;
    familyRow(family).list(application, {}, [&](SurfaceCandidate&& candidate) {
        surfaces.push_back(resolvable(std::move(candidate)));
        return true;
    });
    return surfaces;
}

RunningApplication excludingPid(pid_t excludedPid) {
    RunningApplication excluded;
    excluded.processIdentifier = excludedPid;
    return excluded;
}

}  // namespace

std::vector<AppStateRelatedWindow> buildRelatedWindowSurfaces(const RunningApplication& application, const std::string& primarySignature,
                                                              bool skipPlainWindows, bool includeTextValues) {
    return buildFamily(SurfaceFamily::relatedWindows, application, {&primarySignature, skipPlainWindows}, includeTextValues);
}

std::vector<AppStateRelatedWindow> buildOpenMenuSurfaces(const RunningApplication& application, bool includeTextValues) {
    return buildFamily(SurfaceFamily::openMenus, application, {}, includeTextValues);
}

std::vector<AppStateRelatedWindow> buildRelatedMenuSurfaces(const RunningApplication& application) {
    return buildFamily(SurfaceFamily::relatedMenus, application, {}, false);
}

std::vector<AppStateRelatedWindow> buildSystemColorPanelSurfaces(pid_t excludedPid) {
    return buildFamily(SurfaceFamily::systemColorPanels, excludingPid(excludedPid), {}, false);
}

// With overlays open, the menus that are open replace the walk through the whole menu bar, and
// plain windows are left out.
std::vector<AppStateRelatedWindow> buildRelatedSurfaces(const RunningApplication& application, const std::string& primarySignature, bool openOverlays,
                                                        bool includeTextValues) {
    auto surfaces = buildRelatedWindowSurfaces(application, primarySignature, openOverlays, includeTextValues);
    auto menus = openOverlays ? buildOpenMenuSurfaces(application, includeTextValues) : buildRelatedMenuSurfaces(application);
    auto colorPanels = buildSystemColorPanelSurfaces(application.processIdentifier);
    // Appended after the windows, menus before colour panels. With four per family the result
    // holds at most 12 surfaces.
    for (auto* family : {&menus, &colorPanels}) std::move(family->begin(), family->end(), std::back_inserter(surfaces));
    return surfaces;
}

std::vector<ResolvableRelatedSurface> resolvableRelatedWindowSurfaces(const RunningApplication& application) {
    return resolvableFamily(SurfaceFamily::relatedWindows, application);
}

std::vector<ResolvableRelatedSurface> resolvableRelatedMenuSurfaces(const RunningApplication& application) {
    return resolvableFamily(SurfaceFamily::relatedMenus, application);
}

std::vector<ResolvableRelatedSurface> resolvableOpenMenuSurfaces(const RunningApplication& application) {
    return resolvableFamily(SurfaceFamily::openMenus, application);
}

std::vector<ResolvableRelatedSurface> resolvableSystemColorPanelSurfaces(pid_t excludedPid) {
    return resolvableFamily(SurfaceFamily::systemColorPanels, excludingPid(excludedPid));
}

std::optional<ResolvableRelatedSurface> firstRelatedSurface(const RunningApplication& application, const std::string& signature) {
    std::optional<ResolvableRelatedSurface> found;
    for (const SurfaceFamilyRow& row : surfaceFamilies) {
        row.list(application, {}, [&](SurfaceCandidate&& candidate) {
            if (candidate.signature == signature) found = resolvable(std::move(candidate));
            return !found;
        });
        if (found) return found;
    }
    return std::nullopt;
}

}  // namespace velmo
