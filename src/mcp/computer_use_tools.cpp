#include "mcp/computer_use_tools.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <iostream>
#include <map>

#include "mcp/argument_schema.h"
#include "mcp/base64_text.h"
#include "mcp/hot_zone.h"
#include "mcp/observation_outline.h"
#include "mcp/shown_observation.h"
#include "mcp/result_texts.h"
#include "mcp/tool_definitions.h"
#include "mcp/tool_results.h"
#include "protocol/operation_kinds.h"

namespace velmo::mcp {

namespace {

constexpr std::int64_t defaultDragMilliseconds = 300;

// The service's hotkeys by the names the model uses; Control stands for the
// Command flag on this platform. They go to send_hotkey as they always did;
// every other combination goes to press_key, which needs the target.
struct KeyPress {
    std::string_view name;
    std::string_view key;
    bool withCommand;
};
constexpr KeyPress keyPresses[]{{"escape", "escape", false}, {"return", "return", false}, {"ctrl+v", "v", true}, {"ctrl+n", "n", true}};

std::string lowercasedKeys(std::string keys) {
    std::transform(keys.begin(), keys.end(), keys.begin(), [](unsigned char character) { return static_cast<char>(std::tolower(character)); });
    return keys;
}

// "ctrl+shift+z": the last part is the key, the others its modifiers, which
// the service names and checks.
JSONValue keyCombination(const std::string& keys) {
    JSONValue modifiers = JSONValue::array();
    std::size_t start = 0;
    for (std::size_t plus = keys.find('+'); plus != std::string::npos && plus + 1 < keys.size(); plus = keys.find('+', start)) {
        modifiers.push_back(keys.substr(start, plus - start));
        start = plus + 1;
    }
    return {{"key", keys.substr(start)}, {"modifiers", std::move(modifiers)}};
}

std::string executionMode(const JSONValue& arguments) { return arguments.value("foreground", false) ? "foreground" : "background"; }

// An application named by path, by desktop entry id (reverse-DNS, no spaces)
// or by name.
JSONValue applicationTarget(const std::string& app) {
    if (app.starts_with("/")) return {{"path", app}};
    bool entryId = app.find('.') != std::string::npos && app.find(' ') == std::string::npos;
    return entryId ? JSONValue{{"bundleId", app}} : JSONValue{{"appName", app}};
}

std::optional<Rect> regionOf(const JSONValue& arguments) {
    if (!arguments.contains("x")) return std::nullopt;
    return Rect{{numberAsDouble(arguments["x"]), numberAsDouble(arguments["y"])}, {numberAsDouble(arguments["width"]), numberAsDouble(arguments["height"])}};
}

// Recognised boxes are fractions of the image with a lower-left origin; the
// model acts on screen points.
void placeRegionsOnScreen(JSONValue& recognition, const Rect& area) {
    if (!recognition.contains("regions") || !recognition["regions"].is_array()) return;
    for (auto& region : recognition["regions"]) {
        if (!region.contains("boundingBox")) continue;
        const JSONValue box = region["boundingBox"];
        double width = numberAsDouble(box.value("width", JSONValue(0))) * area.size.width;
        double height = numberAsDouble(box.value("height", JSONValue(0))) * area.size.height;
        double x = area.origin.x + numberAsDouble(box.value("x", JSONValue(0))) * area.size.width;
        double y = area.origin.y + (1.0 - numberAsDouble(box.value("y", JSONValue(0)))) * area.size.height - height;
        region["screenFrame"] = {{"x", std::lround(x)}, {"y", std::lround(y)}, {"width", std::lround(width)}, {"height", std::lround(height)}};
    }
}

IPCError noScreenZone() {
    return toolError(tool_code::captureFailed, "The screen's size cannot be read, so no hot zone can be set; start the server with --zone.");
}

JSONValue rectJSON(const Rect& rect) { return boundaryJSON({rect.origin.x, rect.origin.y, rect.size.width, rect.size.height}); }

}  // namespace

ComputerUseTools::ComputerUseTools(ServiceConnection& service, ScreenCapture* screen, std::optional<BoundaryRect> zone)
    : service_(service), screen_(screen), zone_(zone) {}

JSONValue ComputerUseTools::tools() {
    JSONValue listing = JSONValue::array();
    for (const auto& definition : toolDefinitions()) listing.push_back(toolListing(definition));
    return listing;
}

ComputerUseTools::Handler ComputerUseTools::handlerOf(const std::string& name) {
    static const std::map<std::string, Handler, std::less<>> handlers{
        {"desktop_context", &ComputerUseTools::desktopContext},
        {"list_apps", &ComputerUseTools::listApps},
        {"open_app", &ComputerUseTools::openApp},
        {"observe", &ComputerUseTools::observe},
        {"click", &ComputerUseTools::click},
        {"select", &ComputerUseTools::select},
        {"set_value", &ComputerUseTools::setValue},
        {"scroll", &ComputerUseTools::scroll},
        {"click_at", &ComputerUseTools::clickAt},
        {"drag", &ComputerUseTools::drag},
        {"type_text", &ComputerUseTools::typeText},
        {"press_keys", &ComputerUseTools::pressKeys},
        {"set_clipboard", &ComputerUseTools::setClipboard},
        {"screenshot", &ComputerUseTools::screenshot},
        {"read_text", &ComputerUseTools::readText},
    };
    auto found = handlers.find(name);
    return found == handlers.end() ? nullptr : found->second;
}

bool ComputerUseTools::knows(const std::string& name) { return handlerOf(name) != nullptr; }

JSONValue ComputerUseTools::call(const std::string& name, const JSONValue& arguments) {
    Handler handler = handlerOf(name);
    if (!handler) return errorResult(toolError(tool_code::invalidArguments, "Unknown tool " + name + "."));
    if (auto violation = schemaViolation(inputSchemaOf(name), arguments)) {
        return errorResult(toolError(tool_code::invalidArguments, "The " + *violation + "."));
    }
    try {
        return (this->*handler)(arguments);
    } catch (const std::exception& error) {
        // A result of an unexpected shape must fail the call, never the server.
        std::cerr << "[velmo-mcp] " << name << " failed: " << error.what() << "\n";
        return errorResult(toolError(tool_code::internalFailure, "The " + name + " tool failed: " + error.what()));
    }
}

JSONValue ComputerUseTools::ask(std::string_view kind, const JSONValue& payload, std::string (*render)(const JSONValue&)) {
    ServiceReply reply = service_.call(kind, payload);
    if (!reply.ok) return errorResult(reply.error);
    std::string text = render(reply.result);
    // Structured content is an object; a bare value is wrapped.
    if (!reply.result.is_object()) reply.result = JSONValue{{"result", std::move(reply.result)}};
    return textResult(std::move(text), std::move(reply.result));
}

JSONValue ComputerUseTools::desktopContext(const JSONValue&) { return ask(kind::observeDesktopContextSummary, JSONValue::object(), &compactText); }

JSONValue ComputerUseTools::listApps(const JSONValue&) { return ask(kind::listApps, JSONValue::object(), &appListText); }

JSONValue ComputerUseTools::openApp(const JSONValue& arguments) {
    JSONValue target = applicationTarget(arguments["app"].get<std::string>());
    ServiceReply activated = service_.call(kind::activateApp, target);
    if (!activated.ok) return errorResult(activated.error);
    if (activated.result.value("verified", false)) return textResult(appActionText(activated.result), activated.result);
    // Running without a window: ask for one.
    ServiceReply recovered = service_.call(kind::recoverAppWindow, target);
    if (!recovered.ok) return errorResult(recovered.error);
    return textResult(appActionText(recovered.result), recovered.result);
}

JSONValue ComputerUseTools::observe(const JSONValue& arguments) {
    if (!arguments.contains("app") && !arguments.contains("pid")) {
        return errorResult(toolError(tool_code::invalidArguments, "Name the application to observe with app or pid (list_apps shows them)."));
    }
    JSONValue payload = arguments.contains("app") ? applicationTarget(arguments["app"].get<std::string>()) : JSONValue::object();
    payload.erase("path");
    if (arguments.contains("pid")) payload["targetPid"] = arguments["pid"];
    if (arguments.contains("windowTitle")) payload["windowTitle"] = arguments["windowTitle"];
    // What a person reads in a field, a cell or a document is its value: by
    // default values are asked for and cut as the outline quotes them;
    // includeText gives them whole, false their lengths only. Secure and
    // secret-looking values stay redacted by the service either way.
    bool wholeText = arguments.value("includeText", false);
    payload["includeTextValues"] = arguments.value("includeText", true);
    // The application's dialogs and open menus are windows of their own
    // (Files' New Folder, a Qt or LibreOffice dialog): without them the model
    // sees the main window alone and has to guess the dialog's title.
    payload["includeRelatedWindows"] = true;
    payload["openOverlays"] = true;
    ServiceReply reply = service_.call(kind::observeAppState, payload);
    if (!reply.ok) return errorResult(reply.error);
    JSONValue shown = shownObservation(reply.result, wholeText);
    shown["otherWindows"] = plainWindows(std::move(payload), reply.result);
    assignReferences(shown, references_);
    std::string outline = outlineText(shown);
    if (arguments.contains("windowTitle") && arguments["windowTitle"].is_string()) {
        outline = windowTitleNote(arguments["windowTitle"].get<std::string>(), shown) + outline;
    }
    return textResult(std::move(outline), withoutElementIds(std::move(shown)));
}

JSONValue ComputerUseTools::plainWindows(JSONValue payload, const JSONValue& observed) {
    // With open overlays the service leaves plain windows out (a second
    // document window of an office suite, a second editor window); a read
    // without overlays names them, so that a model knows they exist and can
    // observe them by title. Only their titles are kept: a window is read
    // whole when it is observed.
    payload["openOverlays"] = false;
    payload["includeTextValues"] = false;
    const JSONValue& window = observed.value("window", JSONValue::object());
    if (window.is_object() && window.contains("title") && window["title"].is_string()) payload["windowTitle"] = window["title"];
    // The same window as the main read, or nothing.
    if (observed.contains("windowSignature")) payload["expectedWindowSignature"] = observed["windowSignature"];
    JSONValue named = JSONValue::array();
    ServiceReply reply = service_.call(kind::observeAppState, payload);
    if (!reply.ok || !reply.result.is_object() || !reply.result.contains("relatedWindows") || !reply.result["relatedWindows"].is_array()) return named;
    for (const auto& related : reply.result["relatedWindows"]) {
        if (!related.is_object() || related.value("kind", "") != "window") continue;
        std::string title = related.value("title", "");
        if (!title.empty()) named.push_back({{"kind", "window"}, {"title", title}});
    }
    return named;
}

JSONValue ComputerUseTools::elementAction(std::string_view kind, const JSONValue& arguments, JSONValue payload) {
    std::string name = arguments["ref"].get<std::string>();
    auto reference = references_.find(name);
    if (!reference) {
        return errorResult(toolError(tool_code::unknownReference, "No observed element is called " + name + "; observe the window again and use its references."));
    }
    // A window whose frame its toolkit does not give (a GTK 4 dialog on X11)
    // is bounded by the screen: its elements have frames of their own, which
    // the service checks against the zone.
    const BoundaryRect& frame = reference->windowFrame;
    std::optional<BoundaryRect> screen = frame.width > 0 && frame.height > 0 ? std::nullopt : screenZone();
    BoundaryRect boundary = screen ? *screen : narrowed(frame, zone_);
    payload["stateId"] = reference->stateId;
    payload["elementId"] = reference->elementId;
    payload["expectedWindowSignature"] = reference->windowSignature;
    payload["boundary"] = boundaryJSON(boundary);
    payload["executionMode"] = executionMode(arguments);
    if (reference->pid) payload["expectedTargetPid"] = *reference->pid;
    return ask(kind, payload, &actionText);
}

JSONValue ComputerUseTools::click(const JSONValue& arguments) { return elementAction(kind::clickElement, arguments, JSONValue::object()); }

JSONValue ComputerUseTools::select(const JSONValue& arguments) { return elementAction(kind::selectElement, arguments, JSONValue::object()); }

JSONValue ComputerUseTools::setValue(const JSONValue& arguments) {
    return elementAction(kind::setElementValue, arguments, {{"value", arguments["value"]}});
}

JSONValue ComputerUseTools::scroll(const JSONValue& arguments) {
    JSONValue payload = {{"direction", arguments["direction"]}};
    if (arguments.contains("pages")) payload["pages"] = arguments["pages"];
    return elementAction(kind::scrollElement, arguments, std::move(payload));
}

std::optional<BoundaryRect> ComputerUseTools::screenZone() {
    std::optional<Size> size = screen_ ? screen_->screenSize() : std::nullopt;
    if (!size) return zone_;
    return narrowed(BoundaryRect{0, 0, size->width, size->height}, zone_);
}

JSONValue ComputerUseTools::clickAt(const JSONValue& arguments) {
    auto zone = screenZone();
    if (!zone) return errorResult(noScreenZone());
    // The service checks the point against the zone from the zone's corner
    // and posts the event at the screen point.
    JSONValue payload = {{"boundary", boundaryJSON(*zone)},
                         {"x", jsonNumber(numberAsDouble(arguments["x"]) - zone->x)},
                         {"y", jsonNumber(numberAsDouble(arguments["y"]) - zone->y)},
                         {"eventPointX", arguments["x"]},
                         {"eventPointY", arguments["y"]},
                         {"button", arguments.value("button", "left")},
                         {"clickCount", arguments.value("clickCount", 1)}};
    if (arguments.contains("pid")) payload["expectedTargetPid"] = arguments["pid"];
    return ask(kind::clickCoordinate, payload, &actionText);
}

JSONValue ComputerUseTools::drag(const JSONValue& arguments) {
    auto zone = screenZone();
    if (!zone) return errorResult(noScreenZone());
    JSONValue payload = {{"boundary", boundaryJSON(*zone)},
                         {"fromX", jsonNumber(numberAsDouble(arguments["fromX"]) - zone->x)},
                         {"fromY", jsonNumber(numberAsDouble(arguments["fromY"]) - zone->y)},
                         {"toX", jsonNumber(numberAsDouble(arguments["toX"]) - zone->x)},
                         {"toY", jsonNumber(numberAsDouble(arguments["toY"]) - zone->y)},
                         {"eventFromX", arguments["fromX"]},
                         {"eventFromY", arguments["fromY"]},
                         {"eventToX", arguments["toX"]},
                         {"eventToY", arguments["toY"]},
                         {"durationMs", arguments.value("durationMs", defaultDragMilliseconds)}};
    if (arguments.contains("pid")) payload["expectedTargetPid"] = arguments["pid"];
    return ask(kind::dragCoordinate, payload, &actionText);
}

JSONValue ComputerUseTools::typeText(const JSONValue& arguments) {
    JSONValue payload = {{"text", arguments["text"]}, {"submitAfterInput", arguments.value("submit", false)}};
    if (arguments.contains("pid")) payload["targetPid"] = arguments["pid"];
    return ask(kind::inputText, payload, &actionText);
}

JSONValue ComputerUseTools::pressKeys(const JSONValue& arguments) {
    std::string name = lowercasedKeys(arguments["keys"].get<std::string>());
    const auto* press = std::find_if(std::begin(keyPresses), std::end(keyPresses), [&](const KeyPress& candidate) { return candidate.name == name; });
    if (press != std::end(keyPresses)) {
        JSONValue payload = {{"key", press->key}, {"modifiers", press->withCommand ? JSONValue::array({"command"}) : JSONValue::array()}};
        if (arguments.contains("pid")) payload["targetPid"] = arguments["pid"];
        return ask(kind::sendHotkey, payload, &actionText);
    }
    if (!arguments.contains("pid")) {
        return errorResult(toolError(tool_code::invalidArguments,
                                     "Keys other than escape and ctrl+v go to one application only: give pid, the process whose window is active."));
    }
    JSONValue payload = keyCombination(name);
    payload["targetPid"] = arguments["pid"];
    return ask(kind::pressKey, payload, &actionText);
}

JSONValue ComputerUseTools::setClipboard(const JSONValue& arguments) {
    return ask(kind::writeClipboardText, {{"text", arguments["text"]}}, &actionText);
}

JSONValue ComputerUseTools::screenshot(const JSONValue& arguments) {
    int given = 0;
    for (const char* name : {"x", "y", "width", "height"}) given += arguments.contains(name);
    if (given != 0 && given != 4) {
        return errorResult(toolError(tool_code::invalidArguments, "A region needs all of x, y, width and height."));
    }
    auto region = regionOf(arguments);
    auto captured = screen_ ? screen_->capturePng(region, arguments.contains("scale") ? numberAsDouble(arguments["scale"]) : 1.0) : std::nullopt;
    if (!captured) return errorResult(toolError(tool_code::captureFailed, "The screen could not be captured (no display, or the region is off the screen)."));
    // The screen area shown, so that image pixels map back to screen points.
    JSONValue structured = {{"width", captured->width}, {"height", captured->height}, {"screenArea", rectJSON(captured->area)}};
    return imageResult(base64Text(captured->png), "PNG " + std::to_string(captured->width) + "x" + std::to_string(captured->height), structured);
}

JSONValue ComputerUseTools::readText(const JSONValue& arguments) {
    Rect region = *regionOf(arguments);
    auto captured = screen_ ? screen_->capturePng(region, 1.0) : std::nullopt;
    if (!captured) return errorResult(toolError(tool_code::captureFailed, "The region could not be captured (no display, or it is off the screen)."));
    JSONValue payload = {{"pngBase64", base64Text(captured->png)}};
    if (arguments.contains("languages")) payload["recognitionLanguages"] = arguments["languages"];
    ServiceReply reply = service_.call(kind::recognizeTextPng, payload);
    if (!reply.ok) return errorResult(reply.error);
    placeRegionsOnScreen(reply.result, captured->area);
    std::string text = recognizedText(reply.result);
    return textResult(std::move(text), std::move(reply.result));
}

}  // namespace velmo::mcp
