/*
 * Turns JSON values into C++ structs and back, and names the place of a misfit by its path.
 * decodeRecord and encodeRecord start with an empty path and hand the value to ValueCodec, whose
 * specialisation is picked from the static type. The record, vector and map codecs call ValueCodec
 * again for their parts and lengthen the path on the way down. The first misfit throws, so a
 * caller gets a whole record or none. The codecs keep no state between calls.
 */
#pragma once

// Declarative JSON coding of plain records. A record lists its fields once:
//
//   template <> struct RecordFields<BoundaryRect> {
//       static constexpr auto fields = std::tuple{
//           field("x", &BoundaryRect::x), field("y", &BoundaryRect::y), ...};
//   };
//
// and decodeRecord / encodeRecord do the rest. A std::optional member is an
// optional key (missing and null both mean absent; absent is omitted on
// output); every other member is required. Unknown keys are ignored.
//
// Every number is read as a double first, as the protocol requires; integer
// members then demand an integral value inside their type's range, because
// the library's own conversions would silently truncate 2.5 or wrap 1e10.

#include <cmath>
#include <concepts>
#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <vector>

#include "protocol/json_value.h"

namespace velmo {

// The dispatch table catches this type around payload decoding and answers decode_failed, so a
// misfit in the request stays distinct from an error thrown by the operation itself.
struct RecordDecodeError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

struct RecordEncodeError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Pairs a JSON key with a pointer to the member it fills. The key is a view and is not copied, so
// its text must outlive the field table; a string literal does.
template <class Record, class Member>
struct FieldDescription {
    std::string_view key;
    Member Record::*member;
};

// Lets both template arguments be deduced from the member pointer, so a field table need not spell
// out the record or member type.
template <class Record, class Member>
constexpr FieldDescription<Record, Member> field(std::string_view key, Member Record::*member) {
    return {key, member};
}

// Specialised once per record type.
template <class Record>
struct RecordFields;

// Holds only for types with a RecordFields specialisation, since the primary template has no
// definition. This keeps the record codec from claiming other types.
template <class T>
concept DescribedRecord = requires { RecordFields<T>::fields; };

// Left undefined on purpose of the dispatch: a member type with no matching specialisation fails
// to compile instead of being converted by the JSON library's looser rules.
template <class T>
struct ValueCodec;

namespace codec_detail {

// Lets the record codec tell optional members from required ones at compile time. Optionality is
// handled there, where a key can be absent, and not by a codec of its own.
template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};

// An empty path yields the key alone, so a top-level field reads "x" and not ".x". Below that the
// parts chain: "items[2]" and "x" give "items[2].x".
inline std::string joinPath(const std::string& path, std::string_view key) {
    return path.empty() ? std::string(key) : path + "." + std::string(key);
}

// Numbers and booleans are quoted by value, while strings, arrays and objects are named by type
// only, which keeps messages short and leaves payload text out of them.
inline std::string describe(const JSONValue& value) {
    switch (value.type()) {
    case JSONValue::value_t::null: return "null";
    case JSONValue::value_t::boolean: return value.get<bool>() ? "true" : "false";
    case JSONValue::value_t::string: return "a string";
    case JSONValue::value_t::array: return "an array";
    case JSONValue::value_t::object: return "an object";
    case JSONValue::value_t::number_integer:
    case JSONValue::value_t::number_unsigned:
    case JSONValue::value_t::number_float: return value.dump();
    case JSONValue::value_t::binary:
    case JSONValue::value_t::discarded: break;
    }
    return "an unsupported value";
}

// Builds messages such as "'rect.x': expected a number, found a string". With an empty path the
// top-level value itself is at fault, and the message starts with "value".
[[noreturn]] inline void fail(const std::string& path, std::string_view expected, const JSONValue& found) {
    std::string where = path.empty() ? std::string("value") : "'" + path + "'";
    throw RecordDecodeError(where + ": expected " + std::string(expected) + ", found " + describe(found));
}

}  // namespace codec_detail

template <>
struct ValueCodec<bool> {
    static bool decode(const JSONValue& value, const std::string& path) {
        if (!value.is_boolean()) codec_detail::fail(path, "a boolean", value);
        return value.get<bool>();
    }
    static JSONValue encode(bool value, const std::string&) { return value; }
};

template <>
struct ValueCodec<std::string> {
    static std::string decode(const JSONValue& value, const std::string& path) {
        if (!value.is_string()) codec_detail::fail(path, "a string", value);
        return value.get_ref<const std::string&>();
    }
    static JSONValue encode(const std::string& value, const std::string&) { return value; }
};

template <>
struct ValueCodec<double> {
    static double decode(const JSONValue& value, const std::string& path) {
        if (!value.is_number()) codec_detail::fail(path, "a number", value);
        return numberAsDouble(value);
    }
    // The JSON library writes NaN and infinity as null, which a reader would take for an absent
    // key, so they are refused here. Finite values pass through jsonNumber: 2.0 is written as 2.
    static JSONValue encode(double value, const std::string& path) {
        if (!std::isfinite(value)) {
            throw RecordEncodeError("'" + path + "': a non-finite number cannot be written as JSON");
        }
        return jsonNumber(value);
    }
};

// Covers the integer types with one codec. bool satisfies std::integral too, so it is excluded to
// keep its own codec the only match.
template <std::integral Integer>
    requires(!std::same_as<Integer, bool>)
struct ValueCodec<Integer> {
    // Accepts a number by value, not by spelling: for a 32-bit member both 2 and 2.0 give 2, 2.5
    // fails as not integral, and 1e10 fails as out of range.
    static Integer decode(const JSONValue& value, const std::string& path) {
        std::string expected = std::to_string(sizeof(Integer) * 8) + "-bit integer";
        if (!value.is_number()) codec_detail::fail(path, "a " + expected, value);
        double number = numberAsDouble(value);
        // The upper bound is exclusive and a power of two, so the comparison
        // is exact even where the type's maximum has no double of its own.
        double lower = static_cast<double>(std::numeric_limits<Integer>::min());
        // Doubling the signed minimum gives the unsigned limit, and signed types halve it again.
        // For 32 bits, -2147483648 becomes 4294967296, the unsigned bound; halved, it is
        // 2147483648, the signed one.
        double upperExclusive = -2.0 * static_cast<double>(std::numeric_limits<std::make_signed_t<Integer>>::min());
        if constexpr (std::is_signed_v<Integer>) upperExclusive /= 2.0;
        if (std::trunc(number) != number) codec_detail::fail(path, "an integral " + expected, value);
        if (number < lower || number >= upperExclusive) codec_detail::fail(path, "a " + expected + " in range", value);
        // Must stay behind the range check: converting a double outside the target type's range is
        // undefined behaviour in C++.
        return static_cast<Integer>(number);
    }
    static JSONValue encode(Integer value, const std::string&) { return value; }
};

// Passes a member through as it is, for fields whose shape the record does not fix.
template <>
struct ValueCodec<JSONValue> {
    static JSONValue decode(const JSONValue& value, const std::string&) { return value; }
    static JSONValue encode(const JSONValue& value, const std::string&) { return value; }
};

template <class Element>
struct ValueCodec<std::vector<Element>> {
    static std::vector<Element> decode(const JSONValue& value, const std::string& path) {
        if (!value.is_array()) codec_detail::fail(path, "an array", value);
        std::vector<Element> elements;
        elements.reserve(value.size());
        for (std::size_t index = 0; index < value.size(); ++index) {
            // The index goes into the path, so a bad third element of "items" is reported as
            // "items[2]". A null element gets no special treatment and is judged by the element's
            // codec.
            elements.push_back(ValueCodec<Element>::decode(value[index], path + "[" + std::to_string(index) + "]"));
        }
        return elements;
    }
    static JSONValue encode(const std::vector<Element>& elements, const std::string& path) {
        // Starting from an explicit array makes an empty vector write [] ; a default-constructed
        // JSONValue would write null.
        JSONValue array = JSONValue::array();
        for (std::size_t index = 0; index < elements.size(); ++index) {
            array.push_back(ValueCodec<Element>::encode(elements[index], path + "[" + std::to_string(index) + "]"));
        }
        return array;
    }
};

// For objects whose keys are data and not known beforehand: every key is kept, whereas the record
// codec ignores those it does not list.
template <class Element>
struct ValueCodec<std::map<std::string, Element>> {
    static std::map<std::string, Element> decode(const JSONValue& value, const std::string& path) {
        if (!value.is_object()) codec_detail::fail(path, "an object", value);
        std::map<std::string, Element> members;
        for (const auto& [key, member] : value.items()) {
            members.emplace(key, ValueCodec<Element>::decode(member, codec_detail::joinPath(path, key)));
        }
        return members;
    }
    static JSONValue encode(const std::map<std::string, Element>& members, const std::string& path) {
        // As with vectors, the explicit object makes an empty map write {} and not null.
        JSONValue object = JSONValue::object();
        for (const auto& [key, member] : members) {
            object[key] = ValueCodec<Element>::encode(member, codec_detail::joinPath(path, key));
        }
        return object;
    }
};

template <DescribedRecord Record>
struct ValueCodec<Record> {
    static Record decode(const JSONValue& value, const std::string& path) {
        if (!value.is_object()) codec_detail::fail(path, "an object", value);
        Record record{};
        // The comma fold visits the fields from left to right in table order, so with several bad
        // fields the one listed first is reported.
        std::apply([&](const auto&... fields) { (decodeField(value, path, fields, record), ...); }, RecordFields<Record>::fields);
        return record;
    }

    static JSONValue encode(const Record& record, const std::string& path) {
        JSONValue object = JSONValue::object();
        std::apply([&](const auto&... fields) { (encodeField(object, path, fields, record), ...); }, RecordFields<Record>::fields);
        return object;
    }

private:
    template <class Member>
    static void decodeField(const JSONValue& object, const std::string& path, const FieldDescription<Record, Member>& description, Record& record) {
        std::string fieldPath = codec_detail::joinPath(path, description.key);
        auto found = object.find(description.key);
        // Null counts as absent before any codec sees it, so a required JSONValue member rejects
        // null too.
        bool absent = found == object.end() || found->is_null();
        if constexpr (codec_detail::IsOptional<Member>::value) {
            // An absent optional leaves the member as the value-initialised record had it.
            if (!absent) record.*description.member = ValueCodec<typename Member::value_type>::decode(*found, fieldPath);
        } else {
            if (absent) throw RecordDecodeError("'" + fieldPath + "': required key is missing");
            record.*description.member = ValueCodec<Member>::decode(*found, fieldPath);
        }
    }

    template <class Member>
    static void encodeField(JSONValue& object, const std::string& path, const FieldDescription<Record, Member>& description, const Record& record) {
        std::string fieldPath = codec_detail::joinPath(path, description.key);
        const Member& member = record.*description.member;
        if constexpr (codec_detail::IsOptional<Member>::value) {
            // An empty optional adds no key at all, which decodeField reads back as absent.
            if (member) object[std::string(description.key)] = ValueCodec<typename Member::value_type>::encode(*member, fieldPath);
        } else {
            object[std::string(description.key)] = ValueCodec<Member>::encode(member, fieldPath);
        }
    }
};

// Throws RecordDecodeError naming the field and what was wrong with it.
template <class Record>
Record decodeRecord(const JSONValue& value) {
    return ValueCodec<Record>::decode(value, "");
}

// Throws RecordEncodeError for a value JSON cannot carry (a non-finite double).
template <class Value>
JSONValue encodeRecord(const Value& value) {
    return ValueCodec<Value>::encode(value, "");
}

}  // namespace velmo
