#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

#include "protocol/json_value.h"

namespace velmo {

// Deepest nesting accepted in a request. The JSON library parses iteratively
// but copies, compares and writes recursively, so a hostile document tens of
// thousands of levels deep would overflow the stack later on.
inline constexpr int maximumJSONNesting = 512;

struct JSONReadError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Parses one JSON document; throws JSONReadError with the reader's description.
JSONValue readJSON(std::string_view text);

// Writes compact JSON. Text from other applications may hold invalid UTF-8;
// such sequences are replaced rather than failing the whole response.
std::string writeJSON(const JSONValue& value);

}  // namespace velmo
