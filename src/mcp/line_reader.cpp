/*
 * Splits a descriptor's bytes into lines: next() searches the buffer, polls and reads when no
 * newline is there, and leaves the cutting to take().
 */
#include "mcp/line_reader.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>

namespace velmo::mcp {

namespace {

constexpr int wakeInterval = 250;  // milliseconds

}  // namespace

LineReader::Next LineReader::take(std::size_t newline) {
    // The length compared includes a trailing carriage return, which therefore counts towards the
    // limit.
    bool tooLong = skipping_ || newline > limit_;
    std::string line = tooLong ? std::string() : buffer_.substr(0, newline);
    buffer_.erase(0, newline + 1);
    scanned_ = 0;
    skipping_ = false;
    if (tooLong) return {Status::overlong, {}};
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return {Status::line, std::move(line)};
}

LineReader::Next LineReader::next() {
    char chunk[64 * 1024];
    while (true) {
        if (auto newline = buffer_.find('\n', scanned_); newline != std::string::npos) return take(newline);
        scanned_ = buffer_.size();
        // The start of the line is dropped here, but skipping_ stays set until take() meets its
        // newline, so one long line is reported once.
        if (scanned_ > limit_) {
            skipping_ = true;
            buffer_.clear();
            scanned_ = 0;
        }
        if (ended_) {
            if (!skipping_ && buffer_.empty()) return {Status::end, {}};
            // Supplying the missing newline sends an unfinished last line through take(); the
            // following call finds the buffer empty and reports the end. A read error ends the
            // input likewise.
            buffer_.push_back('\n');
            continue;
        }
        // Waking now and then lets the caller notice a stop signal that came
        // just before the wait, or an output that broke meanwhile.
        pollfd waiting{fd_, POLLIN, 0};
        int ready = ::poll(&waiting, 1, wakeInterval);
        if (ready == 0 || (ready < 0 && errno == EINTR)) return {Status::idle, {}};
        ssize_t count = ready < 0 ? -1 : ::read(fd_, chunk, sizeof chunk);
        if (count < 0 && errno == EINTR) return {Status::idle, {}};
        if (count <= 0) {
            ended_ = true;
            continue;
        }
        buffer_.append(chunk, static_cast<std::size_t>(count));
    }
}

}  // namespace velmo::mcp
