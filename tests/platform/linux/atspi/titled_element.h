/*
 * Searches level by level from the root, so of several equal titles the one nearest the root wins;
 * nullopt means none matched. An element whose title or children cannot be read does not stop the
 * search.
 */
#pragma once

// Finds an element of a test window by its title, breadth first.

#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "platform/accessibility.h"

namespace velmo::linux_desktop {

inline std::optional<AXElement> findTitled(Accessibility& accessibility, const AXElement& root, const std::string& wanted) {
    std::deque<AXElement> queue{root};
    while (!queue.empty()) {
        // A copy, since pop_front destroys the queue's own element.
        AXElement element = queue.front();
        queue.pop_front();
        auto title = accessibility.copyAttributeValue(element, "AXTitle");
        if (title.succeeded() && std::get<std::string>(*title.value) == wanted) return element;
        auto children = accessibility.copyAttributeValue(element, "AXChildren");
        if (!children.succeeded()) continue;
        for (const auto& child : std::get<std::vector<AXElement>>(*children.value)) queue.push_back(child);
    }
    return std::nullopt;
}

}  // namespace velmo::linux_desktop
