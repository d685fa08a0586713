#include "mcp/shown_observation.h"

#include <array>
#include <regex>
#include <string_view>

#include "mcp/observation_outline.h"

namespace velmo::mcp {

namespace {

// Roles that only arrange what they hold, and roles that say something
// only through a label or value.
constexpr std::array<std::string_view, 5> arrangingRoles = {"AXGroup", "AXSplitGroup", "AXSplitter", "AXUnknown", "AXLayoutArea"};
constexpr std::size_t shortestCellRun = 3;
constexpr std::array<std::string_view, 2> sayingRoles = {"AXStaticText", "AXImage"};
// Controls a toolbar or a menu bar lines up side by side, which a person
// reads as one row of them.
constexpr std::array<std::string_view, 5> rowControlRoles = {"AXButton", "AXCheckBox", "AXRadioButton", "AXPopUpButton", "AXMenuBarItem"};
constexpr std::size_t shortestControlRow = 4;
// What a control in a row keeps; its frame stands as its left edge.
constexpr std::array<std::string_view, 6> rowControlFields = {"role", "label", "valueSummary", "enabled", "focused", "selected"};

// What the outline says of an element; the rest of the record stays behind.
constexpr std::array<std::string_view, 10> keptFields = {"elementId", "role", "subrole", "label", "valueSummary", "frame",
                                                         "enabled", "focused", "selected", "actions"};

struct ShownRules {
    bool everything;   // nothing has a frame: nothing is taken for hidden
    bool wholeValues;  // else values are cut as the outline quotes them
    std::string windowTitle;
};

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

// The action names an element offers; LibreOffice names some with nothing.
JSONValue namedActions(const JSONValue& element) {
    JSONValue named = JSONValue::array();
    auto found = element.find("actions");
    if (found == element.end() || !found->is_array()) return named;
    for (const auto& action : *found) {
        if (!action.is_string() || !action.get<std::string>().empty()) named.push_back(action);
    }
    return named;
}

// Actions count only where they are the element's own: LibreOffice gives
// every group in a scroll area that area's scroll actions.
bool saysSomething(const JSONValue& element, const JSONValue& parentActions) {
    JSONValue actions = namedActions(element);
    return !text(element, "label").empty() || !text(element, "valueSummary").empty() || (!actions.empty() && actions != parentActions) ||
           element.value("focused", false) || element.value("selected", false) || element.value("enabled", true) == false;
}

bool saysOnlyItsLabel(const JSONValue& element, const JSONValue& parentActions) {
    JSONValue withoutLabel = element;
    withoutLabel.erase("label");
    return !saysSomething(withoutLabel, parentActions);
}

// A disabled splitter is a toolbar's separator line: nothing to act on.
bool isSeparator(const std::string& role, const JSONValue& element) {
    return role == "AXSplitter" && element.value("enabled", true) == false && text(element, "label").empty() && text(element, "valueSummary").empty();
}

// A menu bar without a frame does not show, whatever its items say:
// LibreOffice keeps a hidden copy of its menu bar whose items still give
// where they would be, over the toolbar.
bool isHiddenMenuBar(const std::string& role, const JSONValue& element, const ShownRules& rules) {
    return !rules.everything && role == "AXMenuBar" && !hasFrame(element);
}

// A spreadsheet's cell without a value is named by its place alone (B7,
// AA12): it shows nothing a person reads.
bool isEmptyCell(const JSONValue& element) {
    // A run already folded has no element id of its own.
    if (!element.contains("elementId") || text(element, "role") != "AXCell" || !text(element, "valueSummary").empty() || element.contains("children")) {
        return false;
    }
    if (element.value("focused", false) || element.value("selected", false) || element.value("enabled", true) == false) return false;
    static const std::regex place("[A-Z]{1,3}[0-9]{1,7}");
    return std::regex_match(text(element, "label"), place);
}

// Whether the cell continues the run that `last` ends: the next one in the
// same row, offering the same.
bool continuesRow(const JSONValue& last, const JSONValue& cell) {
    if (!hasFrame(last) || !hasFrame(cell)) return false;
    const JSONValue& lastFrame = last["frame"];
    const JSONValue& frame = cell["frame"];
    return numberAsDouble(lastFrame["y"]) == numberAsDouble(frame["y"]) && numberAsDouble(lastFrame["height"]) == numberAsDouble(frame["height"]) &&
           numberAsDouble(frame["x"]) >= numberAsDouble(lastFrame["x"]) && namedActions(last) == namedActions(cell);
}

JSONValue runOf(const JSONValue& cells, std::size_t first, std::size_t end) {
    const JSONValue& head = cells[first];
    const JSONValue& tail = cells[end - 1];
    JSONValue run = {{"role", head["role"]}, {"label", head["label"]}, {"lastLabel", tail["label"]}, {"count", end - first}, {"elementIds", JSONValue::array()}};
    double right = numberAsDouble(tail["frame"]["x"]) + numberAsDouble(tail["frame"]["width"]);
    run["frame"] = {{"x", head["frame"]["x"]}, {"y", head["frame"]["y"]}, {"width", jsonNumber(right - numberAsDouble(head["frame"]["x"]))},
                    {"height", head["frame"]["height"]}};
    if (head.contains("actions")) run["actions"] = head["actions"];
    for (std::size_t index = first; index < end; ++index) run["elementIds"].push_back(cells[index].value("elementId", JSONValue("")));
    return run;
}

double field(const JSONValue& record, const char* name, const char* inner) { return numberAsDouble(record[name][inner]); }

// Whether a run of cells is the row just below the rows `block` covers,
// with as many cells in the same columns.
bool continuesBlock(const JSONValue& block, const JSONValue& run) {
    if (!block.contains("count") || !run.contains("count") || run.contains("rows") || block["count"] != run["count"]) return false;
    if (block.value("actions", JSONValue()) != run.value("actions", JSONValue())) return false;
    double rowHeight = field(run, "frame", "height");
    return field(block, "frame", "x") == field(run, "frame", "x") && field(block, "frame", "width") == field(run, "frame", "width") &&
           field(block, "frame", "y") + field(block, "frame", "height") == field(run, "frame", "y") &&
           numberAsDouble(block.value("rowHeight", JSONValue(field(block, "frame", "height")))) == rowHeight;
}

void addRow(JSONValue& block, JSONValue& run) {
    if (!block.contains("rows")) {
        block["rows"] = 1;
        block["rowHeight"] = block["frame"]["height"];
    }
    block["rows"] = block["rows"].get<std::int64_t>() + 1;
    block["lastLabel"] = run["lastLabel"];
    block["frame"]["height"] = jsonNumber(field(block, "frame", "height") + field(run, "frame", "height"));
    for (auto& id : run["elementIds"]) block["elementIds"].push_back(std::move(id));
}

// Rows of empty cells one below the other, alike in their columns, become
// one block, its references row by row.
JSONValue withRowBlocks(JSONValue shown) {
    JSONValue folded = JSONValue::array();
    for (auto& element : shown) {
        if (!folded.empty() && continuesBlock(folded.back(), element)) {
            addRow(folded.back(), element);
        } else {
            folded.push_back(std::move(element));
        }
    }
    for (auto& element : folded) element.erase("rowHeight");
    return folded;
}

// A sheet shows hundreds of empty cells, a line each; a run of them in a
// row becomes one line that keeps a reference for every cell, in order.
JSONValue withEmptyCellRuns(JSONValue shown) {
    JSONValue folded = JSONValue::array();
    for (std::size_t index = 0; index < shown.size();) {
        std::size_t end = index + 1;
        if (isEmptyCell(shown[index])) {
            while (end < shown.size() && isEmptyCell(shown[end]) && continuesRow(shown[end - 1], shown[end])) ++end;
        }
        if (end - index >= shortestCellRun) {
            folded.push_back(runOf(shown, index, end));
        } else {
            for (std::size_t kept = index; kept < end; ++kept) folded.push_back(std::move(shown[kept]));
        }
        index = end;
    }
    return withRowBlocks(std::move(folded));
}

// Whether the control has nothing to say beyond its role, label, state and
// place, so that it may stand in a row with its neighbours.
bool isRowControl(const JSONValue& element) {
    if (!element.contains("elementId") || element.contains("children") || !hasFrame(element)) return false;
    std::string role = text(element, "role");
    if (!isOneOf(role, rowControlRoles)) return false;
    std::string value = text(element, "valueSummary");
    if (!value.empty() && !(role == "AXCheckBox" && (value == "0" || value == "1"))) return false;
    return !element.contains("actions") || element["actions"] == JSONValue::array({"press"});
}

// Whether the control continues the row `last` ends: as high, on the same
// line, to its right.
bool continuesControlRow(const JSONValue& last, const JSONValue& control) {
    return field(last, "frame", "y") == field(control, "frame", "y") && field(last, "frame", "height") == field(control, "frame", "height") &&
           field(control, "frame", "x") >= field(last, "frame", "x") + field(last, "frame", "width");
}

JSONValue controlRowOf(const JSONValue& controls, std::size_t first, std::size_t end) {
    const JSONValue& head = controls[first]["frame"];
    const JSONValue& tail = controls[end - 1]["frame"];
    double right = numberAsDouble(tail["x"]) + numberAsDouble(tail["width"]);
    JSONValue row = {{"frame", {{"x", head["x"]}, {"y", head["y"]}, {"width", jsonNumber(right - numberAsDouble(head["x"]))}, {"height", head["height"]}}},
                     {"controls", JSONValue::array()},
                     {"elementIds", JSONValue::array()}};
    for (std::size_t index = first; index < end; ++index) {
        JSONValue control = {{"x", controls[index]["frame"]["x"]}};
        for (std::string_view name : rowControlFields) {
            if (auto found = controls[index].find(std::string(name)); found != controls[index].end()) control[std::string(name)] = *found;
        }
        row["controls"].push_back(std::move(control));
        row["elementIds"].push_back(controls[index]["elementId"]);
    }
    return row;
}

// A toolbar shows dozens of buttons side by side, a line each; four or more
// in a row become one line that names each with its left edge and keeps a
// reference for every one, in order.
JSONValue withControlRows(JSONValue shown) {
    JSONValue folded = JSONValue::array();
    for (std::size_t index = 0; index < shown.size();) {
        std::size_t end = index + 1;
        if (isRowControl(shown[index])) {
            while (end < shown.size() && isRowControl(shown[end]) && continuesControlRow(shown[end - 1], shown[end])) ++end;
        }
        if (end - index >= shortestControlRow) {
            folded.push_back(controlRowOf(shown, index, end));
        } else {
            for (std::size_t kept = index; kept < end; ++kept) folded.push_back(std::move(shown[kept]));
        }
        index = end;
    }
    return folded;
}

bool anyFrame(const JSONValue& elements) {
    if (!elements.is_array()) return false;
    for (const auto& element : elements) {
        if (element.is_object() && (hasFrame(element) || anyFrame(element.value("children", JSONValue())))) return true;
    }
    return false;
}

JSONValue keptOf(const JSONValue& element, const ShownRules& rules) {
    JSONValue kept = JSONValue::object();
    for (std::string_view field : keptFields) {
        auto found = element.find(std::string(field));
        if (found == element.end()) continue;
        if (field == "frame" && !hasFrame(element)) continue;
        if (field == "actions") {
            if (JSONValue actions = namedActions(element); !actions.empty()) kept["actions"] = std::move(actions);
            continue;
        }
        if (field == "valueSummary" && !rules.wholeValues && found->is_string()) {
            kept["valueSummary"] = shortenedText(found->get<std::string>());
            continue;
        }
        if ((field == "focused" || field == "selected") && *found != true) continue;
        if (field == "enabled" && *found != false) continue;
        kept[std::string(field)] = *found;
    }
    return kept;
}

// Appends the shown form of each element to `into`: itself with its shown
// children, or, for a wrapper, its shown children in its place.
void appendShown(const JSONValue& elements, const ShownRules& rules, const JSONValue& parentActions, JSONValue& into) {
    if (!elements.is_array()) return;
    for (const auto& element : elements) {
        if (!element.is_object()) continue;
        JSONValue children = JSONValue::array();
        appendShown(element.value("children", JSONValue()), rules, namedActions(element), children);
        children = withControlRows(withEmptyCellRuns(std::move(children)));
        bool shows = rules.everything || hasFrame(element) || !children.empty();
        if (!shows) continue;
        std::string role = text(element, "role");
        if (children.empty() && isSeparator(role, element)) continue;
        if (isHiddenMenuBar(role, element, rules)) continue;
        // LibreOffice wraps the whole window in a group named by its title,
        // which the outline's header says already.
        bool says = saysSomething(element, parentActions) && !(text(element, "label") == rules.windowTitle && saysOnlyItsLabel(element, parentActions));
        if (!says && isOneOf(role, arrangingRoles)) {
            for (auto& child : children) into.push_back(std::move(child));
            continue;
        }
        if (!says && children.empty() && isOneOf(role, sayingRoles)) continue;
        JSONValue kept = keptOf(element, rules);
        if (!children.empty()) kept["children"] = std::move(children);
        into.push_back(std::move(kept));
    }
}

JSONValue shownElements(const JSONValue& elements, bool wholeValues, const std::string& windowTitle) {
    JSONValue shown = JSONValue::array();
    appendShown(elements, {!anyFrame(elements), wholeValues, windowTitle}, JSONValue::array(), shown);
    return withControlRows(withEmptyCellRuns(std::move(shown)));
}

void dropElementIds(JSONValue& elements) {
    if (!elements.is_array()) return;
    for (auto& element : elements) {
        element.erase("elementId");
        element.erase("elementIds");
        if (element.contains("children")) dropElementIds(element["children"]);
    }
}

}  // namespace

JSONValue shownObservation(const JSONValue& observation, bool wholeValues) {
    JSONValue shown = observation;
    std::string title = observation.contains("window") && observation["window"].is_object() ? text(observation["window"], "title") : std::string();
    if (observation.contains("elements")) shown["elements"] = shownElements(observation["elements"], wholeValues, title.empty() ? "\n" : title);
    if (!shown.contains("relatedWindows") || !shown["relatedWindows"].is_array()) return shown;
    for (auto& related : shown["relatedWindows"]) {
        if (related.is_object() && related.contains("elements")) related["elements"] = shownElements(related["elements"], wholeValues, "\n");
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
