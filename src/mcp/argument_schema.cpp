/*
 * Walks a JSON value and its schema together and returns a sentence about the first mismatch, or
 * nothing. Each level checks type, then enum, then bounds, and only then descends into properties
 * or items by calling schemaViolation again. The where string grows on the way down, so a message
 * names the exact place, such as "arguments.languages[1]".
 */
#include "mcp/argument_schema.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>

namespace velmo::mcp {

namespace {

// Accepts a float with no fraction, so 3.0 passes and 3.5 fails. The finite test is needed because
// infinity equals its own floor.
bool isInteger(const JSONValue& value) {
    if (value.is_number_integer()) return true;
    return value.is_number_float() && std::isfinite(value.get<double>()) && std::floor(value.get<double>()) == value.get<double>();
}

const std::map<std::string, std::function<bool(const JSONValue&)>>& typeChecks() {
    static const std::map<std::string, std::function<bool(const JSONValue&)>> checks{
        {"object", [](const JSONValue& value) { return value.is_object(); }},
        {"string", [](const JSONValue& value) { return value.is_string(); }},
        {"integer", isInteger},
        {"number", [](const JSONValue& value) { return value.is_number(); }},
        {"boolean", [](const JSONValue& value) { return value.is_boolean(); }},
        {"array", [](const JSONValue& value) { return value.is_array(); }},
    };
    return checks;
}

// Counts the bytes that are not UTF-8 continuation bytes, so "é", two bytes long, has length 1.
std::size_t characterCount(const std::string& text) {
    std::size_t count = 0;
    for (unsigned char byte : text) count += (byte & 0xC0) != 0x80;
    return count;
}

// Reports missing required names before looking at any member, so an absent property is named
// ahead of a badly typed one. Members without a schema of their own are accepted unless
// additionalProperties is false; when that key is absent, extras are allowed.
std::optional<std::string> objectViolation(const JSONValue& schema, const JSONValue& value, const std::string& where) {
    const JSONValue properties = schema.value("properties", JSONValue::object());
    for (const auto& name : schema.value("required", JSONValue::array())) {
        if (!value.contains(name.get<std::string>())) return where + " lacks the required property \"" + name.get<std::string>() + "\"";
    }
    for (const auto& [name, item] : value.items()) {
        if (properties.contains(name)) {
            if (auto violation = schemaViolation(properties[name], item, where + "." + name)) return violation;
        } else if (schema.value("additionalProperties", true) == false) {
            return where + " has the unknown property \"" + name + "\"";
        }
    }
    return std::nullopt;
}

// Each group applies only to values of its own kind, so a minLength in the schema has no effect on
// a number. The limits are inclusive except exclusiveMinimum: with a bound of 0, minimum accepts 0
// and exclusiveMinimum refuses it.
std::optional<std::string> boundsViolation(const JSONValue& schema, const JSONValue& value, const std::string& where) {
    if (value.is_number()) {
        if (schema.contains("minimum") && numberAsDouble(value) < numberAsDouble(schema["minimum"])) return where + " is below " + schema["minimum"].dump();
        if (schema.contains("maximum") && numberAsDouble(value) > numberAsDouble(schema["maximum"])) return where + " is above " + schema["maximum"].dump();
        if (schema.contains("exclusiveMinimum") && numberAsDouble(value) <= numberAsDouble(schema["exclusiveMinimum"])) {
            return where + " must be above " + schema["exclusiveMinimum"].dump();
        }
    }
    if (value.is_string()) {
        std::size_t length = characterCount(value.get<std::string>());
        if (schema.contains("minLength") && length < schema["minLength"].get<std::size_t>()) return where + " is shorter than " + schema["minLength"].dump() + " characters";
        if (schema.contains("maxLength") && length > schema["maxLength"].get<std::size_t>()) return where + " is longer than " + schema["maxLength"].dump() + " characters";
    }
    if (value.is_array()) {
        if (schema.contains("minItems") && value.size() < schema["minItems"].get<std::size_t>()) return where + " has fewer than " + schema["minItems"].dump() + " items";
        if (schema.contains("maxItems") && value.size() > schema["maxItems"].get<std::size_t>()) return where + " has more than " + schema["maxItems"].dump() + " items";
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::string> schemaViolation(const JSONValue& schema, const JSONValue& value, const std::string& where) {
    // A schema that is not an object sets no conditions, so any value passes.
    if (!schema.is_object()) return std::nullopt;
    if (schema.contains("type")) {
        std::string type = schema["type"].get<std::string>();
        auto check = typeChecks().find(type);
        // A type name absent from the table is not enforced. Checking the type first means that a
        // wrong kind of value is reported as such, not as a failed enum.
        if (check != typeChecks().end() && !check->second(value)) return where + " must be of type " + type;
    }
    if (schema.contains("enum")) {
        const JSONValue& allowed = schema["enum"];
        if (std::find(allowed.begin(), allowed.end(), value) == allowed.end()) return where + " must be one of " + allowed.dump();
    }
    if (auto violation = boundsViolation(schema, value, where)) return violation;
    // Returns here because the items check below concerns arrays only.
    if (value.is_object()) return objectViolation(schema, value, where);
    if (value.is_array() && schema.contains("items")) {
        for (std::size_t index = 0; index < value.size(); ++index) {
            if (auto violation = schemaViolation(schema["items"], value[index], where + "[" + std::to_string(index) + "]")) return violation;
        }
    }
    return std::nullopt;
}

}  // namespace velmo::mcp
