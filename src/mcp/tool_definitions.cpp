#include "mcp/tool_definitions.h"

#include <map>
#include <string>

namespace velmo::mcp {

namespace {

// The closed, empty property list admits {} and nothing else, so a stray argument does not match.
constexpr std::string_view noArguments = R"json({"type":"object","properties":{},"additionalProperties":false})json";

constexpr std::string_view openAppSchema = R"json({"type":"object","properties":{
  "app":{"type":"string","minLength":1,"description":"Application name (gedit), desktop entry id (org.gnome.gedit) or path of an entry or program"}},
  "required":["app"],"additionalProperties":false})json";

constexpr std::string_view observeSchema = R"json({"type":"object","properties":{
  "app":{"type":"string","minLength":1,"description":"Application name or desktop entry id"},
  "pid":{"type":"integer","minimum":1,"maximum":2147483647,"description":"Process id of the application"},
  "windowTitle":{"type":"string","description":"Title of the window to observe when the application has several"},
  "includeText":{"type":"boolean","description":"true: text values whole; false: their lengths only; by default the first 120 characters"}},
  "additionalProperties":false})json";

// Shared by click and select, so a change here alters both tools. The shortest reference that fits
// has two characters, such as e1.
constexpr std::string_view referenceSchema = R"json({"type":"object","properties":{
  "ref":{"type":"string","minLength":2,"maxLength":24,"description":"Element reference from observe, such as e12"},
  "foreground":{"type":"boolean","description":"Allow bringing the window to the front and posting real input when the element needs it (default false)"}},
  "required":["ref"],"additionalProperties":false})json";

constexpr std::string_view setValueSchema = R"json({"type":"object","properties":{
  "ref":{"type":"string","minLength":2,"maxLength":24,"description":"Element reference from observe"},
  "value":{"type":"string","maxLength":4096,"description":"The new text or number (typed, when it cannot be set directly: then 1 to 4096 characters)"},
  "foreground":{"type":"boolean","description":"Allow typing into the element in the foreground when it cannot be set directly (default false)"}},
  "required":["ref","value"],"additionalProperties":false})json";

constexpr std::string_view scrollSchema = R"json({"type":"object","properties":{
  "ref":{"type":"string","minLength":2,"maxLength":24,"description":"Element reference from observe: a scroll area or an element inside one"},
  "direction":{"type":"string","enum":["up","down","left","right"]},
  "pages":{"type":"number","minimum":0.1,"maximum":4,"description":"Pages to scroll, rounded to 1 to 4 (default 1)"},
  "foreground":{"type":"boolean"}},
  "required":["ref","direction"],"additionalProperties":false})json";

// The coordinates have no bounds in the schema, because the size of the screen is not known when
// this text is written. The pid is an optional condition on the click, not a way to choose a
// target.
constexpr std::string_view clickAtSchema = R"json({"type":"object","properties":{
  "x":{"type":"number","description":"Screen x in pixels"},
  "y":{"type":"number","description":"Screen y in pixels"},
  "button":{"type":"string","enum":["left","right"]},
  "clickCount":{"type":"integer","minimum":1,"maximum":2},
  "pid":{"type":"integer","minimum":1,"maximum":2147483647,"description":"Refuse unless this process owns the point"}},
  "required":["x","y"],"additionalProperties":false})json";

// All four coordinates are needed, while the duration may be left out; when given it must be a
// whole number from 50 to 2000.
constexpr std::string_view dragSchema = R"json({"type":"object","properties":{
  "fromX":{"type":"number"},"fromY":{"type":"number"},"toX":{"type":"number"},"toY":{"type":"number"},
  "durationMs":{"type":"integer","minimum":50,"maximum":2000,"description":"Default 300"},
  "pid":{"type":"integer","minimum":1,"maximum":2147483647,"description":"Refuse unless this process owns the start point"}},
  "required":["fromX","fromY","toX","toY"],"additionalProperties":false})json";

constexpr std::string_view typeTextSchema = R"json({"type":"object","properties":{
  "text":{"type":"string","minLength":1,"maxLength":4096,"description":"Not only white space"},
  "submit":{"type":"boolean","description":"Press Return after the text"},
  "pid":{"type":"integer","minimum":1,"maximum":2147483647,"description":"Send only while this process has the active window"}},
  "required":["text"],"additionalProperties":false})json";

constexpr std::string_view pressKeysSchema = R"json({"type":"object","properties":{
  "keys":{"type":"string","minLength":1,"maxLength":64,"description":"A key, or modifiers and a key joined by +: tab, shift+tab, left, right, up, down, home, end, pageup, pagedown, backspace, delete, f2, return, escape; ctrl or shift with a letter or those keys (ctrl+a, ctrl+z, ctrl+shift+z, ctrl+s, ctrl+left)"},
  "pid":{"type":"integer","minimum":1,"maximum":2147483647,"description":"Send only while this process has the active window (needed for every key but escape and ctrl+v)"}},
  "required":["keys"],"additionalProperties":false})json";

constexpr std::string_view setClipboardSchema = R"json({"type":"object","properties":{
  "text":{"type":"string","minLength":1,"maxLength":65536,"description":"At most 65,536 bytes as UTF-8, not only white space"}},
  "required":["text"],"additionalProperties":false})json";

// The region members are all optional and not tied to one another, so a width without a height
// also fits. A zero width, height or scale does not, and a scale of 0.5 asks for half size;
// enlarging is ruled out by the maximum of 1.
constexpr std::string_view screenshotSchema = R"json({"type":"object","properties":{
  "x":{"type":"number"},"y":{"type":"number"},
  "width":{"type":"number","exclusiveMinimum":0},"height":{"type":"number","exclusiveMinimum":0},
  "scale":{"type":"number","exclusiveMinimum":0,"maximum":1,"description":"Downscale factor (default 1)"}},
  "additionalProperties":false})json";

constexpr std::string_view readTextSchema = R"json({"type":"object","properties":{
  "x":{"type":"number"},"y":{"type":"number"},
  "width":{"type":"number","exclusiveMinimum":0},"height":{"type":"number","exclusiveMinimum":0},
  "languages":{"type":"array","items":{"type":"string"},"maxItems":8,"description":"Recognition languages such as en-US"}},
  "description":"The region's picture goes to recognition as a PNG of at most 4,000,000 bytes and 40 million pixels",
  "required":["x","y","width","height"],"additionalProperties":false})json";

}  // namespace

const std::vector<ToolDefinition>& toolDefinitions() {
    static const std::vector<ToolDefinition> definitions{
        {"desktop_context", "Desktop context", "What is on the desktop: the frontmost application and window, and the running applications by kind.", noArguments, true, false, false},
        {"list_apps", "List applications", "Installed and running applications with their names, entry ids and process ids.", noArguments, true, false, false},
        // Starting a program, which may be any program a path names, reaches past the desktop and may change anything.
        {"open_app", "Open application", "Start or bring an application to the front, and open a window for it when none shows.", openAppSchema, false, true, true},
        {"observe", "Observe window",
         "An application's window as an outline: one line per element with a reference (e12), role, label, value, frame and actions. "
         "Use the references with click, select, set_value and scroll. Buttons, check boxes, radio buttons, menu items, links and cells take click, scroll "
         "areas and bars take scroll; brackets name an element's other actions. 'e5..e9 5 empty Cell' stands for the cells e5 to e9 in order, "
         "'e5..e19 3 rows of 5 empty Cell' for 15 cells row by row, "
         "'e5..e8 row @0,20 180x30: Button \"New\" @4, \"Open\" @48, CheckBox \"Bold\" checked @92, \"Italic\" @136' for controls side by side, e5 to e8 in order, "
         "each from its left edge to the next one's.",
         observeSchema, true, false, false},
        {"click", "Click element", "Press an observed element (a button, menu item, tab, check box), in the background unless foreground is allowed.", referenceSchema, false, true, false},
        {"select", "Select element", "Select an observed element (a row, tab or item).", referenceSchema, false, true, false},
        {"set_value", "Set element value", "Set the text or number of an observed field, read back to check.", setValueSchema, false, true, false},
        {"scroll", "Scroll element", "Scroll an observed scroll area by pages.", scrollSchema, false, false, false},
        {"click_at", "Click at point", "Click at a screen point while the person at the machine is idle.", clickAtSchema, false, true, false},
        {"drag", "Drag", "Drag from one screen point to another.", dragSchema, false, true, false},
        {"type_text", "Type text", "Type text into the focused element, as keystrokes.", typeTextSchema, false, true, false},
        {"press_keys", "Press keys",
         "Press a key or a shortcut in the application with the active window: move with tab and the arrows, select all (ctrl+a), delete, undo (ctrl+z), "
         "save (ctrl+s), find (ctrl+f), bold (ctrl+b). Alt, Super and ctrl+alt combinations reach the desktop and are refused.",
         pressKeysSchema, false, true, false},
        {"set_clipboard", "Set clipboard", "Put text on the clipboard.", setClipboardSchema, false, false, false},
        {"screenshot", "Screenshot", "A PNG of the screen or a region of it, optionally downscaled.", screenshotSchema, true, false, false},
        {"read_text", "Read text", "Recognise the text in a screen region.", readTextSchema, true, false, false},
    };
    return definitions;
}

const JSONValue& inputSchemaOf(std::string_view name) {
    // The transparent comparison lets a string_view be looked up without building a string first.
    static const std::map<std::string, JSONValue, std::less<>> schemas = [] {
        std::map<std::string, JSONValue, std::less<>> parsed;
        // emplace keeps the first entry for a name, so a second row with the same name would be
        // listed with the first row's schema.
        for (const auto& definition : toolDefinitions()) parsed.emplace(definition.name, JSONValue::parse(definition.inputSchema));
        return parsed;
    }();
    // Static because a reference to it is returned: an unknown name gets this default-constructed
    // value rather than a failure, and callers can test for it.
    static const JSONValue none;
    auto found = schemas.find(name);
    return found == schemas.end() ? none : found->second;
}

// The schema is looked up by name rather than taken from the row's text, so a definition that is
// not in the table would get the empty fallback. The title appears twice, at the top level and
// among the annotations.
JSONValue toolListing(const ToolDefinition& definition) {
    return {{"name", definition.name},
            {"title", definition.title},
            {"description", definition.description},
            {"inputSchema", inputSchemaOf(definition.name)},
            {"annotations",
             {{"title", definition.title},
              {"readOnlyHint", definition.readOnly},
              {"destructiveHint", definition.destructive},
              {"openWorldHint", definition.openWorld}}}};
}

}  // namespace velmo::mcp
