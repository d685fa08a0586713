#include "mcp/shown_observation.h"

#include <array>
#include <string_view>

#include "mcp/observation_outline.h"

namespace velmo::mcp {

namespace {

// Roles that only arrange what they hold, and roles that say something
// only through a label or value.
constexpr std::array<std::string_view, 5> arrangingRoles = {"AXGroup", "AXSplitGroup", "AXSplitter", "AXUnknown", "AXLayoutArea"};
constexpr std::array<std::string_view, 2> sayingRoles = {"AXStaticText", "AXImage"};

// What the outline says of an element; the rest of the record stays behind.
constexpr std::array<std::string_view, 10> keptFields = {"elementId", "role", "subrole", "label", "valueSummary", "frame",
                                                         "enabled", "focused", "selected", "actions"};

bool isOneOf(const std::string& role, const auto& roles) {
    for (std::string_view known : roles) {
        if (role == known) return true;
    }
    return false;
}

std::string text(const JSONValue& element, const char* name) {
    auto found = element.find(name);
    return found != element.end() && found->is_string() ? found->get<std::string>() : std::string();
}

bool hasFrame(const JSONValue& element) { return element.contains("frame") && !frameText(element["frame"]).empty(); }

bool saysSomething(const JSONValue& element) {
    const JSONValue& actions = element.contains("actions") ? element["actions"] : JSONValue();
    return !text(element, "label").empty() || !text(element, "valueSummary").empty() || (actions.is_array() && !actions.empty()) ||
           element.value("focused", false) || element.value("selected", false) || element.value("enabled", true) == false;
}

bool anyFrame(const JSONValue& elements) {
    if (!elements.is_array()) return false;
    for (const auto& element : elements) {
        if (element.is_object() && (hasFrame(element) || anyFrame(element.value("children", JSONValue())))) return true;
    }
    return false;
}

JSONValue keptOf(const JSONValue& element) {
    JSONValue kept = JSONValue::object();
    for (std::string_view field : keptFields) {
        auto found = element.find(std::string(field));
        if (found == element.end()) continue;
        if (field == "frame" && !hasFrame(element)) continue;
        if (field == "actions" && (!found->is_array() || found->empty())) continue;
        if ((field == "focused" || field == "selected") && *found != true) continue;
        if (field == "enabled" && *found != false) continue;
        kept[std::string(field)] = *found;
    }
    return kept;
}

// Appends the shown form of each element to `into`: itself with its shown
// children, or, for a wrapper, its shown children in its place.
void appendShown(const JSONValue& elements, bool everything, JSONValue& into) {
    if (!elements.is_array()) return;
    for (const auto& element : elements) {
        if (!element.is_object()) continue;
        JSONValue children = JSONValue::array();
        appendShown(element.value("children", JSONValue()), everything, children);
        bool shows = everything || hasFrame(element) || !children.empty();
        if (!shows) continue;
        std::string role = text(element, "role");
        bool says = saysSomething(element);
        if (!says && isOneOf(role, arrangingRoles)) {
            for (auto& child : children) into.push_back(std::move(child));
            continue;
        }
        if (!says && children.empty() && isOneOf(role, sayingRoles)) continue;
        JSONValue kept = keptOf(element);
        if (!children.empty()) kept["children"] = std::move(children);
        into.push_back(std::move(kept));
    }
}

JSONValue shownElements(const JSONValue& elements) {
    JSONValue shown = JSONValue::array();
    appendShown(elements, !anyFrame(elements), shown);
    return shown;
}

void dropElementIds(JSONValue& elements) {
    if (!elements.is_array()) return;
    for (auto& element : elements) {
        element.erase("elementId");
        if (element.contains("children")) dropElementIds(element["children"]);
    }
}

}  // namespace

JSONValue shownObservation(const JSONValue& observation) {
    JSONValue shown = observation;
    if (observation.contains("elements")) shown["elements"] = shownElements(observation["elements"]);
    if (!shown.contains("relatedWindows") || !shown["relatedWindows"].is_array()) return shown;
    for (auto& related : shown["relatedWindows"]) {
        if (related.is_object() && related.contains("elements")) related["elements"] = shownElements(related["elements"]);
    }
    return shown;
}

JSONValue withoutElementIds(JSONValue shown) {
    if (shown.contains("elements")) dropElementIds(shown["elements"]);
    if (shown.contains("relatedWindows") && shown["relatedWindows"].is_array()) {
        for (auto& related : shown["relatedWindows"]) {
            if (related.is_object() && related.contains("elements")) dropElementIds(related["elements"]);
        }
    }
    return shown;
}

}  // namespace velmo::mcp
