#include "observation/element_observation_cache.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <random>

namespace velmo {

std::string makeStateId() {
    // One generator per thread, so calls need no lock around its state.
    static thread_local std::mt19937_64 generator{std::random_device{}()};
    std::array<std::uint8_t, 16> bytes{};
    for (std::size_t index = 0; index < bytes.size(); index += 8) {
        std::uint64_t word = generator();
        // Each 64-bit word fills eight bytes, lowest byte first; two words make the sixteen.
        for (std::size_t offset = 0; offset < 8; ++offset) bytes[index + offset] = static_cast<std::uint8_t>(word >> (offset * 8));
    }
    // Only the high four bits are replaced: 0xB7 becomes 0x47, so the thirteenth digit is always
    // 4.
    bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0F) | 0x40);  // version 4
    bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3F) | 0x80);  // RFC 4122 variant
    std::string text;
    text.reserve(32);
    for (auto byte : bytes) {
        char digits[3];
        std::snprintf(digits, sizeof digits, "%02X", byte);
        text += digits;
    }
    return text;
}

ElementObservationCache& ElementObservationCache::shared() {
    static ElementObservationCache instance;
    return instance;
}

std::string ElementObservationCache::begin(const AXElement& root, const std::string& signature, double time, SurfaceFamily family) {
    std::lock_guard guard(lock_);
    std::string stateId = makeStateId();
    observations_[stateId] = Observation{root, signature, time, {}, {}, family};
    order_.push_back(stateId);
    while (order_.size() > capacity) {
        observations_.erase(order_.front());
        order_.pop_front();
    }
    return stateId;
}

void ElementObservationCache::record(const std::string& stateId, const std::string& elementId, const AXElement& element) {
    std::lock_guard guard(lock_);
    auto found = observations_.find(stateId);
    if (found == observations_.end()) return;
    found->second.elements[elementId].element = element;
}

void ElementObservationCache::recordAddress(const std::string& stateId, const std::string& elementId, const std::string& parentId,
                                           std::size_t index) {
    std::lock_guard guard(lock_);
    auto found = observations_.find(stateId);
    if (found == observations_.end()) return;
    auto& elements = found->second.elements;
    auto listed = elements.find(elementId);
    if (listed == elements.end()) return;
    const std::string* parent = nullptr;
    if (!parentId.empty()) {
        auto parentEntry = elements.find(parentId);
        if (parentEntry == elements.end()) return;
        parent = &parentEntry->first;
    }
    listed->second.addressed = true;
    listed->second.parentId = parent;
    listed->second.index = index;
}

std::optional<ElementAddress> ElementObservationCache::address(const std::string& stateId, const std::string& elementId, double time) {
    std::lock_guard guard(lock_);
    auto found = observations_.find(stateId);
    if (found == observations_.end() || !usable(found->second, time)) return std::nullopt;
    const Observation& observation = found->second;
    ElementAddress address{observation.family, {}};
    // A walk is at most ElementBudget's depth; the bound also ends a chain
    // that an id listed twice would close on itself.
    constexpr std::size_t longestChain = 64;
    const std::string* id = &elementId;
    while (address.steps.size() < longestChain) {
        auto listed = observation.elements.find(*id);
        if (listed == observation.elements.end() || !listed->second.addressed) return std::nullopt;
        address.steps.push_back({listed->second.index, listed->second.element});
        id = listed->second.parentId;
        if (!id) {
            std::reverse(address.steps.begin(), address.steps.end());
            return address;
        }
    }
    return std::nullopt;
}

void ElementObservationCache::recordPlace(const std::string& stateId, const std::string& elementId, const AXChildPlace& place) {
    std::lock_guard guard(lock_);
    auto found = observations_.find(stateId);
    if (found == observations_.end()) return;
    found->second.places.insert_or_assign(elementId, place);
}

std::optional<AXChildPlace> ElementObservationCache::place(const std::string& stateId, const std::string& elementId, double time) {
    std::lock_guard guard(lock_);
    auto found = observations_.find(stateId);
    if (found == observations_.end() || !usable(found->second, time)) return std::nullopt;
    auto recorded = found->second.places.find(elementId);
    if (recorded == found->second.places.end()) return std::nullopt;
    return recorded->second;
}

// Unknown id, other signature and expired age all give the same empty answer. A successful lookup
// renews neither the age nor the place in the eviction order.
std::optional<AXElement> ElementObservationCache::root(const std::string& stateId, const std::string& expectedSignature, double time) {
    std::lock_guard guard(lock_);
    auto found = observations_.find(stateId);
    if (found == observations_.end() || found->second.signature != expectedSignature || !usable(found->second, time)) return std::nullopt;
    return found->second.root;
}

bool ElementObservationCache::matches(const std::string& stateId, const std::string& elementId, const AXElement& element, double time) {
    std::lock_guard guard(lock_);
    auto found = observations_.find(stateId);
    if (found == observations_.end() || !usable(found->second, time)) return false;
    auto listed = found->second.elements.find(elementId);
    return listed != found->second.elements.end() && listed->second.element == element;
}

void ElementObservationCache::discard(const std::string& stateId) {
    std::lock_guard guard(lock_);
    observations_.erase(stateId);
    // An id left behind here would still count toward capacity and cause live observations to be
    // evicted early.
    std::erase(order_, stateId);
}

// Includes observations past their usable age, because expiry alone removes nothing.
std::size_t ElementObservationCache::count() {
    std::lock_guard guard(lock_);
    return observations_.size();
}

}  // namespace velmo
