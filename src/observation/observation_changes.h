#pragma once

// What changed in a window since an earlier observation of it: the last
// observations' elements are kept, each by where it stands in the tree (its
// id names the observation, and its label, so neither says which element
// it is), and compared with a new observation's when a caller names one.

#include <cstddef>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "protocol/operations/observe_app_state.h"

namespace velmo {

class ObservationChanges {
public:
    static ObservationChanges& shared();

    // What changed in the window of this signature since the observation
    // `earlierStateId`; none when that observation is not held or was of
    // another window.
    std::optional<AppStateChanges> since(const std::string& earlierStateId, const std::string& signature, const std::vector<AppStateElement>& elements);
    void remember(const std::string& stateId, const std::string& signature, const std::vector<AppStateElement>& elements);

    // As many as an agent looks back over; older ones answer whole.
    static constexpr std::size_t observationsKept = 16;

private:
    // Each element without its children, by its place in the tree.
    using Flattened = std::vector<std::pair<std::string, AppStateElement>>;
    struct Kept {
        std::string stateId;
        std::string signature;
        Flattened elements;
    };

    std::mutex mutex_;
    std::deque<Kept> kept_;
};

}  // namespace velmo
