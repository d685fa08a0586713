#pragma once

// What one thread's read scope remembers while it is open: every node
// fetched, and what a walk learnt on the way down.

#include <memory>
#include <optional>
#include <string>
#include <unordered_map>

#include "platform/geometry.h"
#include "platform/linux/atspi/reading/node.h"
#include "platform/linux/x11/windows/window_space.h"

namespace velmo::linux_desktop {

struct ReadScope {
    int depth = 0;
    std::optional<double> deadline;  // steady-clock seconds
    // Whether reads may come from the applications' mirrors, and for which
    // applications this scope has found them current.
    bool mirrored = false;
    std::unordered_map<std::string, bool> mirrorsCurrent;
    std::unordered_map<AXElement, std::shared_ptr<AtspiNode>, AXElementHash> nodes;
    std::unordered_map<AXElement, AtspiRole, AXElementHash> parentRoles;
    // For toolkits that place elements relative to their window: each
    // element's top-level window, and where that window stands on screen.
    std::unordered_map<AXElement, AXElement, AXElementHash> topLevels;
    std::unordered_map<AXElement, std::optional<Rect>, AXElementHash> topLevelFrames;
    // Each top-level window's scale and place against its X window.
    std::unordered_map<AXElement, std::optional<WindowSpace>, AXElementHash> windowSpaces;
    std::unordered_map<std::string, bool> unscaledApplications;
};

// The calling thread's scope; its maps are empty while no scope is open.
ReadScope& threadReadScope();

}  // namespace velmo::linux_desktop
