/*
 * Writes run-time lines to the system log and standard error, and start-up failures to standard
 * error alone. Failed writes are dropped silently.
 */
#include "service/service_log.h"

#include <syslog.h>
#include <unistd.h>

#include <cerrno>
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
    // The copy supplies the terminating zero that a string_view need not have.
    std::string line(text);
    ::syslog(LOG_NOTICE, "%s", line.c_str());
    line.push_back('\n');
    writeStandardError(line);
}

void writeStandardError(std::string_view text) {
    std::size_t written = 0;
    while (written < text.size()) {
        ssize_t result = ::write(STDERR_FILENO, text.data() + written, text.size() - written);
        if (result < 0 && errno == EINTR) continue;
        // Zero ends the loop too, since no progress could repeat forever.
        if (result <= 0) return;
        written += static_cast<std::size_t>(result);
    }
}

}  // namespace velmo
