#pragma once

// What the backend learns once per bus name (a process, a direct address,
// a toolkit's bridge). A unique bus name is never reused while the bus runs,
// so an entry never goes stale, but every application that ever came and
// went leaves one: the cache keeps the most recently used and forgets the
// rest.

#include <cstddef>
#include <list>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>

namespace velmo::linux_desktop {

template <class Value>
class BoundedCache {
public:
    explicit BoundedCache(std::size_t capacity) : capacity_(capacity) {}

    std::optional<Value> find(const std::string& key) {
        std::lock_guard lock(mutex_);
        auto found = index_.find(key);
        if (found == index_.end()) return std::nullopt;
        entries_.splice(entries_.begin(), entries_, found->second);
        return found->second->second;
    }

    void put(const std::string& key, Value value) {
        std::lock_guard lock(mutex_);
        if (auto found = index_.find(key); found != index_.end()) {
            found->second->second = std::move(value);
            entries_.splice(entries_.begin(), entries_, found->second);
            return;
        }
        entries_.emplace_front(key, std::move(value));
        index_[key] = entries_.begin();
        if (entries_.size() > capacity_) {
            index_.erase(entries_.back().first);
            entries_.pop_back();
        }
    }

    std::size_t size() {
        std::lock_guard lock(mutex_);
        return entries_.size();
    }

private:
    using Entries = std::list<std::pair<std::string, Value>>;

    std::mutex mutex_;
    std::size_t capacity_;
    Entries entries_;  // most recently used first
    std::unordered_map<std::string, typename Entries::iterator> index_;
};

}  // namespace velmo::linux_desktop
