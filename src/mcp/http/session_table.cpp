#include "mcp/http/session_table.h"

#include <sys/random.h>

#include <array>
#include <iostream>

namespace velmo::mcp::http {

std::string newSessionId() {
    std::array<unsigned char, 16> bytes{};
    std::size_t filled = 0;
    while (filled < bytes.size()) {
        ssize_t count = ::getrandom(bytes.data() + filled, bytes.size() - filled, 0);
        if (count > 0) filled += static_cast<std::size_t>(count);
    }
    static constexpr char digits[] = "0123456789abcdef";
    std::string id;
    for (unsigned char byte : bytes) {
        id += digits[byte >> 4];
        id += digits[byte & 15];
    }
    return id;
}

std::optional<SessionTable::Opened> SessionTable::open() {
    std::lock_guard lock(mutex_);
    if (sessions_.size() >= limits_.sessions) return std::nullopt;
    std::string id = newSessionId();
    std::shared_ptr<HttpSession> session = factory_();
    sessions_.emplace(id, session);
    return Opened{std::move(id), std::move(session)};
}

std::shared_ptr<HttpSession> SessionTable::find(const std::string& id) {
    std::lock_guard lock(mutex_);
    auto found = sessions_.find(id);
    return found == sessions_.end() ? nullptr : found->second;
}

bool SessionTable::end(const std::string& id) {
    std::shared_ptr<HttpSession> session;
    {
        std::lock_guard lock(mutex_);
        auto found = sessions_.find(id);
        if (found == sessions_.end()) return false;
        session = std::move(found->second);
        sessions_.erase(found);
    }
    session->end();
    return true;
}

void SessionTable::endIdle(std::chrono::steady_clock::time_point now) {
    std::lock_guard lock(mutex_);
    for (auto entry = sessions_.begin(); entry != sessions_.end();) {
        auto since = entry->second->idleSince();
        if (since && now - *since >= limits_.idle) {
            std::cerr << "[velmo-mcp] session " << entry->first.substr(0, 8) << "… ended after " << limits_.idle.count() << " s without requests\n";
            entry->second->end();
            entry = sessions_.erase(entry);
        } else {
            ++entry;
        }
    }
}

void SessionTable::endAll() {
    std::lock_guard lock(mutex_);
    for (auto& [id, session] : sessions_) session->end();
    sessions_.clear();
}

}  // namespace velmo::mcp::http
