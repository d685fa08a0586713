#pragma once

#include <nlohmann/json.hpp>

namespace velmo {

// The dynamic JSON value that carries payloads and results. Numbers may be
// stored as integers or doubles by the parser; readers treat every number as
// a double (see numberAsDouble), which is the protocol's rule.
using JSONValue = nlohmann::json;

inline double numberAsDouble(const JSONValue& value) {
    switch (value.type()) {
    case JSONValue::value_t::number_integer:
        return static_cast<double>(value.get_ref<const JSONValue::number_integer_t&>());
    case JSONValue::value_t::number_unsigned:
        return static_cast<double>(value.get_ref<const JSONValue::number_unsigned_t&>());
    case JSONValue::value_t::number_float:
        return value.get_ref<const JSONValue::number_float_t&>();
    case JSONValue::value_t::null:
    case JSONValue::value_t::object:
    case JSONValue::value_t::array:
    case JSONValue::value_t::string:
    case JSONValue::value_t::boolean:
    case JSONValue::value_t::binary:
    case JSONValue::value_t::discarded:
        break;
    }
    return 0.0;
}

// A double written the way the protocol's writer does: an integral value that
// a double holds exactly is written without a fraction ("2", not "2.0"), every
// other value in the shortest form that reads back to the same double.
inline JSONValue jsonNumber(double value) {
    constexpr double exactIntegerLimit = 9007199254740992.0;  // 2^53
    if (value >= -exactIntegerLimit && value <= exactIntegerLimit && value == static_cast<double>(static_cast<long long>(value))) {
        return JSONValue(static_cast<long long>(value));
    }
    return JSONValue(value);
}

}  // namespace velmo
