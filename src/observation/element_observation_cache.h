#pragma once

#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/accessibility.h"

namespace velmo {

// Where an observation's root came from: the observed window, or one family
// of related surfaces, in the order a re-find lists them.
enum class SurfaceFamily { window, relatedWindows, relatedMenus, openMenus, systemColorPanels };

// Where an observation met an element: its family's root, then at each level
// the index among the children (in the platform's order) and the element the
// observation listed there. The last step is the element itself.
struct ElementAddress {
    struct Step {
        std::size_t index;
        AXElement element;
    };
    SurfaceFamily family = SurfaceFamily::window;
    std::vector<Step> steps;
};

// Joins what an observation handed out (a stateId and element ids) to the
// live elements it saw, so that an action can refuse an observation that is
// too old, of another window, or never made by this process.
class ElementObservationCache {
public:
    static constexpr std::size_t capacity = 64;
    static constexpr double usableSeconds = 30.0;

    static ElementObservationCache& shared();

    // Registers an observation of root taken at `time`; returns its stateId.
    std::string begin(const AXElement& root, const std::string& signature, double time, SurfaceFamily family = SurfaceFamily::window);
    // Adds one listed element; ignored when the observation is unknown or evicted.
    void record(const std::string& stateId, const std::string& elementId, const AXElement& element);
    // Adds where the listed element sits: at the index among the children of
    // the listed element parentId, or of the root when parentId is empty.
    void recordAddress(const std::string& stateId, const std::string& elementId, const std::string& parentId, std::size_t index);
    // The address of the element id, when the observation is usable at
    // `time` and recorded the element and every ancestor up to its root.
    std::optional<ElementAddress> address(const std::string& stateId, const std::string& elementId, double time);
    // Adds where a listed child of a container that builds its children as
    // they are asked for sits in it: such a child is found again there, as
    // its object is new at every request.
    void recordPlace(const std::string& stateId, const std::string& elementId, const AXChildPlace& place);
    // The place recorded for the element id, when the observation is usable at `time`.
    std::optional<AXChildPlace> place(const std::string& stateId, const std::string& elementId, double time);
    // The observed root, when the observation exists, its signature is exactly
    // the expected one and it is at most 30 seconds old at `time`.
    std::optional<AXElement> root(const std::string& stateId, const std::string& expectedSignature, double time);
    // Whether the observation listed this element id for exactly this element.
    bool matches(const std::string& stateId, const std::string& elementId, const AXElement& element, double time);

    std::size_t count();
    // Forgets an observation that turned out not to be one.
    void discard(const std::string& stateId);

private:
    struct ListedElement {
        AXElement element;
        // Its address, as its index and its parent's entry: the ancestors are
        // listed elements themselves, and a map's keys stay where they are.
        bool addressed = false;
        const std::string* parentId = nullptr;  // none for a child of the root
        std::size_t index = 0;
    };

    struct Observation {
        AXElement root;
        std::string signature;
        double createdAt = 0;
        std::unordered_map<std::string, ListedElement> elements;
        std::unordered_map<std::string, AXChildPlace> places;
        SurfaceFamily family = SurfaceFamily::window;
    };

    bool usable(const Observation& observation, double time) const { return time - observation.createdAt <= usableSeconds; }

    std::mutex lock_;
    std::unordered_map<std::string, Observation> observations_;
    std::deque<std::string> order_;
};

// 32 upper-case hexadecimal digits of a fresh random (version 4) UUID.
std::string makeStateId();

}  // namespace velmo
