/*
 * Builds the text for each kind of tool result straight from its JSON, without changing it. The
 * list functions print a line per entry and a fixed phrase when there are none; appActionText
 * extends what actionText gives. Absent fields fall back to defaults.
 */
#include "mcp/result_texts.h"

#include <algorithm>
#include <array>
#include <string_view>

#include "mcp/observation_outline.h"

namespace velmo::mcp {

namespace {

// Identifiers the model never needs to read: they stay in the structured content.
constexpr std::array identifierFields{std::string_view("elementId"), std::string_view("windowSignature"), std::string_view("stateId")};

bool isIdentifier(const std::string& name) {
    return std::find(identifierFields.begin(), identifierFields.end(), name) != identifierFields.end();
}

// Strings come out bare, without quotes or escapes; other values come out as JSON, so a pid prints
// as its digits.
std::string plain(const JSONValue& value) {
    return value.is_string() ? value.get<std::string>() : value.dump(-1, ' ', false, JSONValue::error_handler_t::replace);
}

}  // namespace

std::string compactText(const JSONValue& result) { return result.dump(-1, ' ', false, JSONValue::error_handler_t::replace); }

std::string appListText(const JSONValue& result) {
    std::string text;
    for (const auto& app : result.value("apps", JSONValue::array())) {
        text += plain(app.value("name", JSONValue("")));
        if (app.contains("bundleId")) text += " [" + plain(app["bundleId"]) + "]";
        if (app.value("running", false)) text += " running" + (app.contains("pid") ? " pid " + plain(app["pid"]) : std::string());
        text += "\n";
    }
    return text.empty() ? "(no applications)\n" : text;
}

std::string actionText(const JSONValue& result) {
    std::string text;
    if (!result.is_object()) return compactText(result);
    for (const auto& [name, value] : result.items()) {
        // Objects and arrays are left out here; appActionText picks "app" and "window" up itself.
        // A null is not structured and prints as name=null.
        if (value.is_structured() || isIdentifier(name)) continue;
        if (!text.empty()) text += " ";
        // Strings keep their quotes so that spaces inside them cannot be taken for the gap between
        // fields: strategy="press" verified=true.
        text += name + "=" + (value.is_string() ? JSONValue(value).dump(-1, ' ', false, JSONValue::error_handler_t::replace) : plain(value));
    }
    return text;
}

std::string appActionText(const JSONValue& result) {
    std::string text = actionText(result);
    // For a result that is not an object contains is false, so the text stays the plain JSON from
    // actionText.
    if (result.contains("app") && result["app"].is_object()) {
        const JSONValue& app = result["app"];
        text += "\napp " + plain(app.value("appName", JSONValue(""))) + (app.contains("pid") ? " pid " + plain(app["pid"]) : std::string());
    }
    if (result.contains("window") && result["window"].is_object()) {
        const JSONValue& window = result["window"];
        // The title is dumped as JSON, so a line break in it cannot split the line.
        text += "\nwindow " + compactText(window.value("title", JSONValue(""))) + " " + frameText(window.value("frame", JSONValue()));
    }
    return text;
}

std::string recognizedText(const JSONValue& result) {
    std::string text;
    for (const auto& region : result.value("regions", JSONValue::array())) {
        text += compactText(region.value("text", JSONValue("")));
        if (region.contains("screenFrame")) text += " " + frameText(region["screenFrame"]);
        text += "\n";
    }
    // Says outright that nothing was found, so an empty list does not produce an empty text.
    return text.empty() ? "(no text found)\n" : text;
}

}  // namespace velmo::mcp
