#pragma once

// Observations as the backend makes them, for tests of its mirror: a walk of
// what an observation reads of every element, and the calls it took.

#include <chrono>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "child_program.h"
#include "platform/linux/atspi/facade/accessibility.h"
#include "platform/linux/atspi/transport/dbus_call_counts.h"

namespace velmo::linux_desktop {

// What an observation reads of every element below the root, one line each.
inline std::vector<std::string> walk(AtspiAccessibility& accessibility, const AXElement& root, ReadSource source) {
    AccessibilityReadScope scope(accessibility, std::nullopt, source);
    std::vector<std::string> lines;
    std::deque<AXElement> queue{root};
    while (!queue.empty()) {
        AXElement element = queue.front();
        queue.pop_front();
        std::string line = element.path;
        for (const char* attribute : {"AXRole", "AXTitle", "AXValue", "AXEnabled", "AXPosition", "AXSize"}) {
            auto value = accessibility.copyAttributeValue(element, attribute);
            if (!value.succeeded()) continue;
            if (const auto* text = std::get_if<std::string>(&*value.value)) line += "|" + *text;
            if (const auto* point = std::get_if<Point>(&*value.value)) line += "|" + std::to_string(point->x) + "," + std::to_string(point->y);
        }
        auto actions = accessibility.copyActionNames(element);
        if (actions.succeeded()) line += "|" + std::to_string(actions.value->size()) + " actions";
        lines.push_back(line);
        auto children = accessibility.copyAttributeValue(element, "AXChildren");
        if (!children.succeeded()) continue;
        const auto& list = std::get<std::vector<AXElement>>(*children.value);
        accessibility.prefetch(list);
        queue.insert(queue.end(), list.begin(), list.end());
    }
    return lines;
}

// Every node fetch asks for the role once.
inline std::uint64_t nodesRead() { return callCounts()["org.a11y.atspi.Accessible GetRole"]; }

// Observes until an observation is answered from the mirror: the first
// starts following the application in the background, the next fills the
// mirror. The nodes read by the last.
inline std::uint64_t observeUntilMirrored(AtspiAccessibility& accessibility, const AXElement& application, std::uint64_t mirroredReads) {
    return testing::eventually(
        [&] {
            resetCallCounts();
            walk(accessibility, application, ReadSource::mirror);
            return nodesRead();
        },
        [&](std::uint64_t reads) { return reads <= mirroredReads; }, std::chrono::seconds(10));
}

}  // namespace velmo::linux_desktop
