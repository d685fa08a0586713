#pragma once

// Lines of the client's input, each at most a limit long. A longer line is
// reported once it ends, and its bytes are let go while it is read rather
// than kept: a client cannot make the server hold more than the limit.

#include <cstddef>
#include <string>

namespace velmo::mcp {

class LineReader {
public:
    enum class Status {
        line,         // a line, without its line ending (LF or CRLF)
        overlong,     // a line longer than the limit went by
        idle,         // nothing yet (a signal came, or a while without input): ask again
        end,          // the input ended (a last line without ending comes first)
    };
    struct Next {
        Status status;
        std::string line;
    };

    LineReader(int fd, std::size_t limit) : fd_(fd), limit_(limit) {}

    Next next();

private:
    // The line that ends at newline in the buffer, taken out of it.
    Next take(std::size_t newline);

    int fd_;
    std::size_t limit_;
    std::string buffer_;
    std::size_t scanned_ = 0;  // no line ending before this
    bool skipping_ = false;    // inside a line past the limit
    bool ended_ = false;
};

}  // namespace velmo::mcp
