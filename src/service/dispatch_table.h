#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "protocol/envelope.h"

namespace velmo {

// Turns one decoded request into the bytes of one response. Holds no state;
// safe to call from every connection thread at once.
class DispatchTable {
public:
    // Never fails: every failure becomes an error response (or, if even that
    // cannot be encoded, empty bytes).
    static std::string dispatch(const IPCRequest& request);

    // The kinds the table routes, in table order.
    static std::vector<std::string_view> kinds();

    // What each row is: whether it decodes a payload record, and whether its
    // operation is in this build or answers "unimplemented".
    struct Row {
        std::string_view kind;
        bool takesPayload;
        bool built;
    };
    static std::vector<Row> rows();
};

// Bytes of one inbound frame in, bytes of one response out.
std::string handleFramePayload(std::string_view payload);

}  // namespace velmo
