#include "platform/linux/atspi/mirror/observation_mirrors.h"

#include <algorithm>
#include <chrono>
#include <vector>

#include "platform/linux/atspi/transport/dbus_names.h"
#include "platform/service_log.h"

namespace velmo::linux_desktop {

namespace {

double secondsNow() { return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count(); }

}  // namespace

ObservationMirrors::ObservationMirrors(std::shared_ptr<AtspiBus> bus, MirrorLimits limits)
    : limits_(limits),
      listener_(std::move(bus), {[this](const AccessibilityEvent& event) { receive(event); }, [this](const std::string& owner) { applicationLeft(owner); }}),
      worker_([this] { workUntilClosed(); }) {}

ObservationMirrors::~ObservationMirrors() {
    {
        std::lock_guard lock(mutex_);
        closed_ = true;
    }
    wake_.notify_all();
    worker_.join();
}

bool ObservationMirrors::prepare(const std::string& owner, int timeoutMilliseconds) {
    {
        std::lock_guard lock(mutex_);
        if (auto resting = restingUntil_.find(owner); resting != restingUntil_.end()) {
            if (secondsNow() < resting->second) return false;
            restingUntil_.erase(resting);
        }
        followed_.try_emplace(owner, owner).first->second.lastObserved = secondsNow();
    }
    std::uint64_t generation = listener_.connectionGeneration();
    if (!listener_.isFollowing(owner)) {
        // The first observation reads afresh and keeps nothing: following
        // starts in the background once it is over (startFollowing()), so
        // that neither the registration nor the events toolkits then send
        // fall on it.
        std::lock_guard lock(mutex_);
        toFollow_.insert(owner);
        return false;
    }
    bool current = listener_.catchUp(owner, timeoutMilliseconds);
    bool reconnected = listener_.connectionGeneration() != generation;
    std::lock_guard lock(mutex_);
    auto entry = followed_.find(owner);
    if (entry == followed_.end()) return false;  // it left meanwhile
    ApplicationMirror& mirror = entry->second.mirror;
    // Events lost to a reconnect, or too many to have been worth it.
    bool untrusted = !current || reconnected || entry->second.generation != generation || mirror.eventsSinceObservation() > limits_.eventsBetweenObservations;
    if (untrusted) mirror.clear();
    entry->second.generation = generation;
    mirror.markObserved();
    mirror.beginObservation();
    return current;
}

void ObservationMirrors::startFollowing() {
    std::lock_guard lock(mutex_);
    if (toFollow_.empty()) return;
    followNow_ = true;
    wake_.notify_one();
}

void ObservationMirrors::forgo(const std::string& owner) {
    std::lock_guard lock(mutex_);
    if (!toFollow_.erase(owner)) return;
    followed_.erase(owner);
}

std::shared_ptr<AtspiNode> ObservationMirrors::find(const std::string& owner, const std::string& path) {
    std::lock_guard lock(mutex_);
    auto entry = followed_.find(owner);
    return entry == followed_.end() ? nullptr : entry->second.mirror.find(path);
}

EventSerial ObservationMirrors::eventSerial(const std::string& owner) {
    std::lock_guard lock(mutex_);
    auto entry = followed_.find(owner);
    return entry == followed_.end() ? 0 : entry->second.mirror.eventSerial();
}

void ObservationMirrors::fetched(const std::string& owner, const std::string& path, std::shared_ptr<AtspiNode> node, EventSerial fetchedAt,
                                 bool keep) {
    std::lock_guard lock(mutex_);
    auto entry = followed_.find(owner);
    if (entry == followed_.end()) return;
    entry->second.mirror.fetched(path, *node);
    if (!keep) return;
    entry->second.mirror.store(path, std::move(node), fetchedAt);
    if (entry->second.mirror.bytes() > limits_.bytesPerApplication) entry->second.mirror.clear();
    keepWithinLimits();
}

std::vector<std::pair<std::string, std::shared_ptr<AtspiNode>>> ObservationMirrors::nodesToCheck(const std::string& owner, std::size_t count) {
    std::lock_guard lock(mutex_);
    auto entry = followed_.find(owner);
    return entry == followed_.end() ? std::vector<std::pair<std::string, std::shared_ptr<AtspiNode>>>{} : entry->second.mirror.nextToCheck(count);
}

std::size_t ObservationMirrors::forgetWhereBridgeDisagrees(const std::string& owner, const std::vector<BridgeCacheItem>& items) {
    std::lock_guard lock(mutex_);
    auto entry = followed_.find(owner);
    return entry == followed_.end() ? 0 : entry->second.mirror.forgetWhereBridgeDisagrees(items);
}

void ObservationMirrors::readWholeAgain(const std::string& owner) {
    std::lock_guard lock(mutex_);
    if (auto entry = followed_.find(owner); entry != followed_.end()) entry->second.mirror.clear();
}

std::size_t ObservationMirrors::nodesKept(const std::string& owner) {
    std::lock_guard lock(mutex_);
    auto entry = followed_.find(owner);
    return entry == followed_.end() ? 0 : entry->second.mirror.size();
}

std::size_t ObservationMirrors::bytesKept() {
    std::lock_guard lock(mutex_);
    return totalBytes();
}

std::size_t ObservationMirrors::totalBytes() const {
    std::size_t bytes = 0;
    for (const auto& [owner, entry] : followed_) bytes += entry.mirror.bytes();
    return bytes;
}

void ObservationMirrors::receive(const AccessibilityEvent& event) {
    std::lock_guard lock(mutex_);
    auto entry = followed_.find(event.owner);
    if (entry == followed_.end()) return;
    Followed& followed = entry->second;
    double now = secondsNow();
    if (now - followed.budgetSecond >= 1.0) {
        followed.budgetSecond = now;
        followed.eventsThisSecond = 0;
    }
    if (++followed.eventsThisSecond > limits_.eventsPerSecond) {
        overBudget(event.owner, now);
        return;
    }
    followed.mirror.apply(event);
    // Events alone grow what a mirror keeps track of.
    if (followed.mirror.bytes() > limits_.bytesPerApplication) followed.mirror.clear();
    keepWithinLimits();
}

void ObservationMirrors::overBudget(const std::string& owner, double now) {
    // Runs on the bus's reading thread, which must not call the bus: the
    // background thread stops following.
    followed_.erase(owner);
    restingUntil_[owner] = now + limits_.quietSeconds;
    toUnfollow_.insert(owner);
    followNow_ = true;
    wake_.notify_one();
}

void ObservationMirrors::stopFollowingOverBudget(const std::string& owner) {
    listener_.unfollow(owner);
    logLine(std::string(logPrefix) + "the application " + owner + " sent more than " + std::to_string(limits_.eventsPerSecond) +
            " accessibility events in a second; the observation mirror stops following it, and it is read afresh for " +
            std::to_string(static_cast<int>(limits_.quietSeconds)) + " s");
}

void ObservationMirrors::applicationLeft(const std::string& owner) {
    // Runs on the bus's reading thread: the match rules are removed by the
    // next sweep, not here.
    std::lock_guard lock(mutex_);
    followed_.erase(owner);
}

void ObservationMirrors::keepWithinLimits() {
    while (totalBytes() > limits_.bytesInAll) {
        auto oldest = std::min_element(followed_.begin(), followed_.end(), [](const auto& left, const auto& right) {
            bool leftEmpty = left.second.mirror.size() == 0;
            bool rightEmpty = right.second.mirror.size() == 0;
            if (leftEmpty != rightEmpty) return rightEmpty;
            return left.second.lastObserved < right.second.lastObserved;
        });
        oldest->second.mirror.clear();
    }
}

void ObservationMirrors::sweep() {
    std::vector<std::string> listening = listener_.followed();
    std::vector<std::string> quiet;
    {
        std::lock_guard lock(mutex_);
        double now = secondsNow();
        std::erase_if(restingUntil_, [&](const auto& resting) { return resting.second <= now; });
        for (auto entry = followed_.begin(); entry != followed_.end();) {
            if (now - entry->second.lastObserved > limits_.quietSeconds) {
                entry = followed_.erase(entry);
            } else {
                ++entry;
            }
        }
        for (const auto& owner : listening) {
            if (!followed_.count(owner)) quiet.push_back(owner);
        }
    }
    for (const auto& owner : quiet) listener_.unfollow(owner);
}

void ObservationMirrors::followInBackground(const std::string& owner) {
    if (listener_.follow(owner, atspi::defaultTimeoutMilliseconds) != AtspiEventListener::Following::started) return;
    // Nothing from before is known to be current.
    std::lock_guard lock(mutex_);
    if (auto entry = followed_.find(owner); entry != followed_.end()) entry->second.mirror.clear();
}

void ObservationMirrors::workUntilClosed() {
    std::unique_lock lock(mutex_);
    auto sweepEvery = std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(limits_.sweepEverySeconds));
    auto nextSweep = std::chrono::steady_clock::now() + sweepEvery;
    while (!closed_) {
        wake_.wait_until(lock, nextSweep, [this] { return closed_ || followNow_; });
        if (closed_) return;
        std::set<std::string> owners = std::move(toFollow_);
        toFollow_.clear();
        std::set<std::string> overBudget = std::move(toUnfollow_);
        toUnfollow_.clear();
        followNow_ = false;
        lock.unlock();
        for (const auto& owner : overBudget) stopFollowingOverBudget(owner);
        for (const auto& owner : owners) {
            if (!overBudget.count(owner)) followInBackground(owner);
        }
        if (std::chrono::steady_clock::now() >= nextSweep) {
            sweep();
            nextSweep = std::chrono::steady_clock::now() + sweepEvery;
        }
        lock.lock();
    }
}

}  // namespace velmo::linux_desktop
