/*
 * Sends log lines to the system log and to standard error. logLimited filters by kind and passes
 * what remains to logLine, which opens the system log on first use and writes the same text to
 * both places.
 */
#include "platform/service_log.h"

#include <syslog.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <map>
#include <mutex>
#include <string>

namespace velmo {

namespace {
void openSystemLog() {
    static std::once_flag opened;
    std::call_once(opened, [] { ::openlog("velmo-computer-use", LOG_PID, LOG_USER); });
}
}  // namespace

void logLine(std::string_view text) {
    openSystemLog();
    // The copy supplies the terminating NUL that %s needs and a view may lack.
    std::string line(text);
    ::syslog(LOG_NOTICE, "%s", line.c_str());
    line.push_back('\n');
    writeStandardError(line);
}

void logLimited(std::string_view kind, std::string_view text) {
    struct Recent {
        std::chrono::steady_clock::time_point last;
        long suppressed = 0;
    };
    static std::mutex mutex;
    static std::map<std::string, Recent, std::less<>> recent;
    std::string line(text);
    {
        std::lock_guard lock(mutex);
        auto now = std::chrono::steady_clock::now();
        auto [entry, first] = recent.try_emplace(std::string(kind), Recent{now, 0});
        // Lines of one kind at 0, 0.2 and 0.5 seconds give one line and a count of 2, which the
        // line at 1.3 seconds reports.
        if (!first && now - entry->second.last < std::chrono::seconds(1)) {
            ++entry->second.suppressed;
            return;
        }
        if (entry->second.suppressed > 0) line += " (" + std::to_string(entry->second.suppressed) + " more like it left out)";
        entry->second = {now, 0};
    }
    // Written after the lock is released, so slow output does not hold up other threads.
    logLine(line);
}

void writeStandardError(std::string_view text) {
    std::size_t written = 0;
    while (written < text.size()) {
        ssize_t result = ::write(STDERR_FILENO, text.data() + written, text.size() - written);
        if (result < 0 && errno == EINTR) continue;
        if (result <= 0) return;
        written += static_cast<std::size_t>(result);
    }
}

}  // namespace velmo
