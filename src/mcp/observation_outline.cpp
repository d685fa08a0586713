#include "mcp/observation_outline.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <limits>
#include <string_view>

namespace velmo::mcp {

namespace {

constexpr std::size_t longestQuotedText = 120;
constexpr std::string_view accessibilityPrefix = "AX";

std::string quotedText(const std::string& text) { return JSONValue(shortenedText(text)).dump(-1, ' ', false, JSONValue::error_handler_t::replace); }

std::string withoutPrefix(const std::string& role) {
    return role.starts_with(accessibilityPrefix) ? role.substr(accessibilityPrefix.size()) : role;
}

// A member without a copy; the empty value when missing.
const JSONValue& member(const JSONValue& record, const char* name) {
    // Static, so that the reference returned for a missing member stays valid after the call. A
    // found member lives only as long as the record does.
    static const JSONValue missing;
    if (!record.is_object()) return missing;
    auto found = record.find(name);
    return found == record.end() ? missing : *found;
}

std::string stringField(const JSONValue& record, const char* name) {
    const JSONValue& field = member(record, name);
    return field.is_string() ? field.get<std::string>() : std::string();
}

// Rounds to the nearest whole number, halves away from zero: 26.5 gives 27 and -0.5 gives -1.
std::string integerText(const JSONValue& number) { return std::to_string(std::lround(numberAsDouble(number))); }

void referenceElements(JSONValue& elements, const std::shared_ptr<const ObservedWindow>& window, ElementReferences& references) {
    if (!elements.is_array()) return;
    for (auto& element : elements) {
        if (!element.is_object()) continue;
        const JSONValue& run = member(element, "elementIds");
        if (run.is_array() && !run.empty()) {
            // A run of cells folded into one line keeps a reference for each, in order.
            for (const auto& id : run) element[element.contains("ref") ? "lastRef" : "ref"] = references.add(window, id.is_string() ? id.get<std::string>() : "");
        } else {
            element["ref"] = references.add(window, stringField(element, "elementId"));
        }
        if (element.contains("children")) referenceElements(element["children"], window, references);
    }
}

void appendElements(std::string& text, const JSONValue& elements, std::size_t depth) {
    if (!elements.is_array()) return;
    for (const auto& element : elements) {
        if (!element.is_object()) continue;
        // Two spaces per level: an element at depth 2 starts after four.
        text.append(depth * 2, ' ').append(elementLine(element)).push_back('\n');
        appendElements(text, member(element, "children"), depth + 1);
    }
}

std::optional<std::int32_t> pidOf(const JSONValue& record, const char* name) {
    const JSONValue& field = member(record, name);
    if (!field.is_number()) return std::nullopt;
    double pid = numberAsDouble(field);
    // The negated range test also turns away NaN, for which both comparisons are false. It has to
    // precede the cast, since converting an out-of-range double to an integer is undefined.
    if (!(pid >= 1 && pid <= std::numeric_limits<std::int32_t>::max())) return std::nullopt;
    return static_cast<std::int32_t>(pid);
}

std::string windowHeader(const JSONValue& window) {
    std::string text = "window " + quotedText(stringField(window, "title"));
    // A missing window arrives here as null, for which contains is false. The check also guards
    // the const operator[], which must not be used with an absent key.
    if (window.contains("frame")) {
        std::string frame = frameText(window["frame"]);
        if (!frame.empty()) text += " " + frame;
    }
    return text;
}

// What an element of these roles is for: its line names only the other
// actions it offers (the tool's description says these).
struct ImpliedActions {
    std::string_view role;
    std::array<std::string_view, 4> actions;
};
constexpr std::array<ImpliedActions, 11> impliedActions{{
    {"AXButton", {"press"}},
    {"AXCheckBox", {"press"}},
    {"AXRadioButton", {"press"}},
    {"AXMenuBarItem", {"press"}},
    {"AXMenuItem", {"press"}},
    {"AXCell", {"press"}},
    {"AXLink", {"press"}},
    {"AXPopUpButton", {"press"}},
    {"AXTab", {"press"}},
    {"AXScrollArea", {"scrollup", "scrolldown", "scrollleft", "scrollright"}},
    {"AXScrollBar", {"decrementline", "incrementline", "decrementblock", "incrementblock"}},
}};

bool impliedBy(const std::string& role, const std::string& action) {
    for (const auto& implied : impliedActions) {
        if (implied.role != role) continue;
        return std::find(implied.actions.begin(), implied.actions.end(), action) != implied.actions.end();
    }
    return false;
}

// A check box's value is its state: unchecked says nothing, checked is said
// as a state.
std::string valueText(const std::string& role, const std::string& value) {
    if (role == "AXCheckBox" && value == "0") return {};
    if (role == "AXCheckBox" && value == "1") return " checked";
    return " = " + quotedText(value);
}

// The kinds of related window that are the application's own windows;
// menus are not, nor a colour panel of another process.
constexpr std::array<std::string_view, 5> windowKinds = {"window", "dialog", "panel", "floating_panel", "palette"};

// Names the application's other windows (its related windows, then the
// plain windows named beside them) before any element, so that a model that
// got another window than it meant knows which it may ask for.
std::string otherWindowsLine(const JSONValue& related, const JSONValue& plain) {
    std::string names;
    for (const JSONValue* windows : {&related, &plain}) {
        if (!windows->is_array()) continue;
        for (const auto& window : *windows) {
            std::string kind = stringField(window, "kind");
            if (std::find(windowKinds.begin(), windowKinds.end(), kind) == windowKinds.end()) continue;
            names += (names.empty() ? "" : ", ") + kind + " " + quotedText(stringField(window, "title"));
        }
    }
    return names.empty() ? std::string() : "other windows: " + names + "\n";
}

std::string statesText(const JSONValue& element) {
    std::string states;
    if (element.value("enabled", true) == false) states += " disabled";
    if (element.value("focused", false)) states += " focused";
    if (element.value("selected", false)) states += " selected";
    return states;
}

// "e5..e9 row @0,21 200x35: Button "New" @4, "Open" @48, CheckBox "Bold"
// checked @92": each control from its left edge to the next one's, its
// role said where it changes.
std::string controlRowLine(const JSONValue& row) {
    std::string line = stringField(row, "ref") + ".." + stringField(row, "lastRef") + " row " + frameText(member(row, "frame")) + ":";
    std::string lastRole;
    for (const auto& control : member(row, "controls")) {
        std::string role = stringField(control, "role");
        line += lastRole.empty() ? " " : ", ";
        if (role != lastRole) line += withoutPrefix(role) + " ";
        lastRole = role;
        line += quotedText(stringField(control, "label"));
        if (std::string value = stringField(control, "valueSummary"); !value.empty()) line += valueText(role, value);
        line += " @" + integerText(member(control, "x")) + statesText(control);
    }
    return line;
}

}  // namespace

std::string shortenedText(const std::string& text) {
    if (text.size() <= longestQuotedText) return text;
    std::size_t cut = longestQuotedText;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;  // never inside a UTF-8 sequence
    return text.substr(0, cut) + "…";
}

// Coordinates that are absent count as 0, and a frame that is not an object gives a default
// rectangle.
BoundaryRect boundaryOf(const JSONValue& frame) {
    if (!frame.is_object()) return {};
    auto number = [&](const char* name) { return frame.contains(name) ? numberAsDouble(frame[name]) : 0.0; };
    return {number("x"), number("y"), number("width"), number("height")};
}

// Position is optional and defaults to 0, but a frame without a positive width and height yields
// no text. With x 190, y 27, width 900 and height 46 the result is "@190,27 900x46".
std::string frameText(const JSONValue& frame) {
    if (!frame.is_object() || !frame.contains("width") || !frame.contains("height")) return {};
    if (numberAsDouble(frame["width"]) <= 0 || numberAsDouble(frame["height"]) <= 0) return {};
    return "@" + integerText(frame.value("x", JSONValue(0))) + "," + integerText(frame.value("y", JSONValue(0))) + " " +
           integerText(frame["width"]) + "x" + integerText(frame["height"]);
}

std::string elementLine(const JSONValue& element) {
    if (element.contains("controls")) return controlRowLine(element);
    std::string line = stringField(element, "ref");
    std::string lastRef = stringField(element, "lastRef");
    if (!lastRef.empty()) {
        line += ".." + lastRef + " ";
        if (element.contains("rows")) line += integerText(element["rows"]) + " rows of ";
        line += integerText(element.value("count", JSONValue(0))) + " empty";
    }
    line += " " + withoutPrefix(stringField(element, "role"));
    if (std::string subrole = stringField(element, "subrole"); !subrole.empty()) line += ":" + withoutPrefix(subrole);
    std::string label = stringField(element, "label");
    if (!label.empty()) line += " " + quotedText(label);
    if (std::string lastLabel = stringField(element, "lastLabel"); !lastLabel.empty()) line += ".." + quotedText(lastLabel);
    if (std::string value = stringField(element, "valueSummary"); !value.empty() && value != label) line += valueText(stringField(element, "role"), value);
    if (element.contains("frame")) {
        if (std::string frame = frameText(element["frame"]); !frame.empty()) line += " " + frame;
    }
    line += statesText(element);
    const JSONValue& actions = member(element, "actions");
    if (actions.is_array() && !actions.empty()) {
        std::string named;
        for (const auto& action : actions) {
            std::string name = action.is_string() ? action.get<std::string>() : action.dump();
            if (name.empty() || impliedBy(stringField(element, "role"), name)) continue;  // LibreOffice names some actions with nothing
            named += (named.empty() ? "" : ", ") + name;
        }
        if (!named.empty()) line += " (" + named + ")";
    }
    return line;
}

void assignReferences(JSONValue& observation, ElementReferences& references) {
    // Must come before the first add, so that the references below belong to the new observation.
    references.beginObservation();
    // One record shared by all elements of the main window, so each reference leads back to the
    // same state, signature, boundary and pid.
    auto window = std::make_shared<ObservedWindow>(ObservedWindow{stringField(observation, "stateId"), stringField(observation, "windowSignature"),
                                                                  boundaryOf(member(member(observation, "window"), "frame")), pidOf(member(observation, "app"), "pid")});
    if (observation.contains("elements")) referenceElements(observation["elements"], window, references);
    if (!observation.contains("relatedWindows") || !observation["relatedWindows"].is_array()) return;
    for (auto& related : observation["relatedWindows"]) {
        if (!related.is_object()) continue;
        // Each related window gets its own record, with the pid from its "ownerPid" and not from
        // the app, since another process may own it.
        auto surface = std::make_shared<ObservedWindow>(
            ObservedWindow{stringField(related, "stateId"), stringField(related, "windowSignature"), boundaryOf(member(related, "frame")), pidOf(related, "ownerPid")});
        if (related.contains("elements")) referenceElements(related["elements"], surface, references);
    }
}

std::string windowTitleNote(const std::string& askedTitle, const JSONValue& observation) {
    auto lowered = [](std::string text) {
        for (char& character : text) character = static_cast<char>(std::tolower(static_cast<unsigned char>(character)));
        return text;
    };
    std::string observed = stringField(member(observation, "window"), "title");
    if (lowered(observed).find(lowered(askedTitle)) != std::string::npos) return {};
    return "no window titled " + quotedText(askedTitle) + " was found; observed " + quotedText(observed) + " instead\n";
}

std::string outlineText(const JSONValue& observation) {
    const JSONValue& app = member(observation, "app");
    std::string text = stringField(app, "appName");
    std::string details = stringField(app, "bundleId");
    if (auto pid = pidOf(app, "pid")) details += (details.empty() ? "pid " : ", pid ") + std::to_string(*pid);
    if (!details.empty()) text += " (" + details + ")";
    text += " " + windowHeader(member(observation, "window")) + "\n";
    text += otherWindowsLine(member(observation, "relatedWindows"), member(observation, "otherWindows"));
    appendElements(text, member(observation, "elements"), 0);
    for (const auto& related : member(observation, "relatedWindows")) {
        if (!related.is_object()) continue;
        text += "related " + stringField(related, "kind") + " " + windowHeader(related) + "\n";
        appendElements(text, member(related, "elements"), 1);
    }
    const JSONValue& redaction = member(observation, "redaction");
    if (redaction.is_object() && redaction.value("truncated", false)) {
        text += "(truncated at " + integerText(redaction.value("elementBudget", JSONValue(0))) + " elements; observe a smaller window or act on what is shown)\n";
    }
    return text;
}

}  // namespace velmo::mcp
