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

namespace velmo::mcp {

namespace {

constexpr std::int64_t defaultDragMilliseconds = 300;

// The service's hotkeys by the names the model uses; Control stands for the
// Command flag on this platform. They go to send_hotkey as they always did;
// every other combination goes to press_key, which needs the target.
struct KeyPress {
    std::string_view name;
    // The service's key name, sent with a "command" modifier when withCommand is set.
    std::string_view key;
    bool withCommand;
};
// These key names are ones that TextExecutor's table accepts. That table takes return and n only
// with a target process, so those two depend on the pid argument.
constexpr KeyPress keyPresses[]{{"escape", "escape", false}, {"return", "return", false}, {"ctrl+v", "v", true}, {"ctrl+n", "n", true}};

std::string lowercasedKeys(std::string keys) {
    std::transform(keys.begin(), keys.end(), keys.begin(), [](unsigned char character) { return static_cast<char>(std::tolower(character)); });
    return keys;
}

// "ctrl+shift+z": the last part is the key, the others its modifiers, which
// the service names and checks.
KeyPressRequestPayload keyCombination(const std::string& keys, std::int32_t targetPid) {
    KeyPressRequestPayload request;
    request.modifiers.emplace();
    std::size_t start = 0;
    for (std::size_t plus = keys.find('+'); plus != std::string::npos && plus + 1 < keys.size(); plus = keys.find('+', start)) {
        request.modifiers->push_back(keys.substr(start, plus - start));
        start = plus + 1;
    }
    request.key = keys.substr(start);
    request.targetPid = targetPid;
    return request;
}

std::optional<std::int32_t> pidOf(const JSONValue& arguments) {
    if (!arguments.contains("pid")) return std::nullopt;
    return arguments["pid"].get<std::int32_t>();
}

std::string executionMode(const JSONValue& arguments) { return arguments.value("foreground", false) ? "foreground" : "background"; }

// An application named by path, by desktop entry id (reverse-DNS, no spaces)
// or by name.
AppTargetPayload applicationTarget(const std::string& app) {
    AppTargetPayload target;
    bool entryId = app.find('.') != std::string::npos && app.find(' ') == std::string::npos;
    if (app.starts_with("/")) {
        target.path = app;
    } else if (entryId) {
        target.bundleId = app;
    } else {
        target.appName = app;
    }
    return target;
}

// The presence of x stands for the whole region: the other three are then read without a test, so
// callers must make sure that all four came together.
std::optional<Rect> regionOf(const JSONValue& arguments) {
    if (!arguments.contains("x")) return std::nullopt;
    return Rect{{numberAsDouble(arguments["x"]), numberAsDouble(arguments["y"])}, {numberAsDouble(arguments["width"]), numberAsDouble(arguments["height"])}};
}

// Recognised boxes are fractions of the image with a lower-left origin; the
// model acts on screen points.
void placeRegionsOnScreen(JSONValue& recognition, const Rect& area) {
    // A reply without a regions array is left as it is, and a region without a box gets no
    // screenFrame.
    if (!recognition.contains("regions") || !recognition["regions"].is_array()) return;
    for (auto& region : recognition["regions"]) {
        if (!region.contains("boundingBox")) continue;
        const JSONValue box = region["boundingBox"];
        double width = numberAsDouble(box.value("width", JSONValue(0))) * area.size.width;
        double height = numberAsDouble(box.value("height", JSONValue(0))) * area.size.height;
        double x = area.origin.x + numberAsDouble(box.value("x", JSONValue(0))) * area.size.width;
        // The box's y is its lower edge measured upwards, while screen y grows downwards, so it is
        // flipped and the height taken off to reach the top edge. For an area at (100, 200) of 800
        // by 600 and a box with x 0.25, y 0.5, width 0.5 and height 0.1, the frame is x 300, y 200
        // + 300 - 60 = 440, width 400, height 60.
        double y = area.origin.y + (1.0 - numberAsDouble(box.value("y", JSONValue(0)))) * area.size.height - height;
        region["screenFrame"] = {{"x", std::lround(x)}, {"y", std::lround(y)}, {"width", std::lround(width)}, {"height", std::lround(height)}};
    }
}

IPCError noScreenZone() {
    return toolError(tool_code::captureFailed, "The screen's size cannot be read, so no hot zone can be set; start the server with --zone.");
}

JSONValue rectJSON(const Rect& rect) { return boundaryJSON({rect.origin.x, rect.origin.y, rect.size.width, rect.size.height}); }

}  // namespace

// The screen may be null: capturing tools then report a failure, and coordinate tools rely on the
// configured zone alone.
ComputerUseTools::ComputerUseTools(ServiceConnection& service, ScreenCapture* screen, std::optional<BoundaryRect> zone)
    : service_(service), screen_(screen), zone_(zone) {}

JSONValue ComputerUseTools::tools() {
    JSONValue listing = JSONValue::array();
    for (const auto& definition : toolDefinitions()) listing.push_back(toolListing(definition));
    return listing;
}

// Maps a tool name to its method, or null when there is none. The listing is built from
// toolDefinitions instead, so a tool must be in both places to be offered and to work.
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
    // Runs before the handler because handlers read many arguments without testing for them. The
    // violation begins with "arguments", so the message reads like "The arguments.x is below 0."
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

template <class Request, class Result>
ServiceReply ComputerUseTools::send(const Operation<Request, Result>& operation, const Request& request) {
    return service_.call(operation.kind, encodeRecord(request));
}

template <class Request, class Result>
JSONValue ComputerUseTools::ask(const Operation<Request, Result>& operation, const Request& request, std::string (*render)(const JSONValue&)) {
    ServiceReply reply = send(operation, request);
    if (!reply.ok) return errorResult(reply.error);
    std::string text = render(reply.result);
    // Structured content is an object; a bare value is wrapped.
    if (!reply.result.is_object()) reply.result = JSONValue{{"result", std::move(reply.result)}};
    return textResult(std::move(text), std::move(reply.result));
}

JSONValue ComputerUseTools::desktopContext(const JSONValue&) { return ask(operation::observeDesktopContextSummary, NoPayload{}, &compactText); }

JSONValue ComputerUseTools::listApps(const JSONValue&) { return ask(operation::listApps, NoPayload{}, &appListText); }

JSONValue ComputerUseTools::openApp(const JSONValue& arguments) {
    AppTargetPayload target = applicationTarget(arguments["app"].get<std::string>());
    ServiceReply activated = send(operation::activateApp, target);
    if (!activated.ok) return errorResult(activated.error);
    if (activated.result.value("verified", false)) return textResult(appActionText(activated.result), activated.result);
    // Running without a window: ask for one.
    ServiceReply recovered = send(operation::recoverAppWindow, target);
    if (!recovered.ok) return errorResult(recovered.error);
    return textResult(appActionText(recovered.result), recovered.result);
}

JSONValue ComputerUseTools::observe(const JSONValue& arguments) {
    if (!arguments.contains("app") && !arguments.contains("pid")) {
        return errorResult(toolError(tool_code::invalidArguments, "Name the application to observe with app or pid (list_apps shows them)."));
    }
    AppStateRequestPayload request;
    if (arguments.contains("app")) {
        // A path names nothing that runs: observation finds applications by
        // name or entry id only.
        AppTargetPayload target = applicationTarget(arguments["app"].get<std::string>());
        request.appName = target.appName;
        request.bundleId = target.bundleId;
    }
    request.targetPid = pidOf(arguments);
    if (arguments.contains("windowTitle")) request.windowTitle = arguments["windowTitle"].get<std::string>();
    // What a person reads in a field, a cell or a document is its value: by
    // default values are asked for and cut as the outline quotes them;
    // includeText gives them whole, false their lengths only. Secure and
    // secret-looking values stay redacted by the service either way.
    bool wholeText = arguments.value("includeText", false);
    request.includeTextValues = arguments.value("includeText", true);
    // The application's dialogs and open menus are windows of their own
    // (Files' New Folder, a Qt or LibreOffice dialog): without them the model
    // sees the main window alone and has to guess the dialog's title.
    request.includeRelatedWindows = true;
    request.openOverlays = true;
    ServiceReply reply = send(operation::observeAppState, request);
    if (!reply.ok) return errorResult(reply.error);
    JSONValue shown = shownObservation(reply.result, wholeText);
    shown["otherWindows"] = plainWindows(std::move(request), reply.result);
    assignReferences(shown, references_);
    std::string outline = outlineText(shown);
    if (arguments.contains("windowTitle") && arguments["windowTitle"].is_string()) {
        outline = windowTitleNote(arguments["windowTitle"].get<std::string>(), shown) + outline;
    }
    return textResult(std::move(outline), withoutElementIds(std::move(shown)));
}

JSONValue ComputerUseTools::plainWindows(AppStateRequestPayload request, const JSONValue& observed) {
    // With open overlays the service leaves plain windows out (a second
    // document window of an office suite, a second editor window); a read
    // without overlays names them, so that a model knows they exist and can
    // observe them by title. Only their titles are kept: a window is read
    // whole when it is observed.
    request.openOverlays = false;
    request.includeTextValues = false;
    const JSONValue& window = observed.value("window", JSONValue::object());
    if (window.is_object() && window.contains("title") && window["title"].is_string()) request.windowTitle = window["title"].get<std::string>();
    // The same window as the main read, or nothing.
    if (observed.contains("windowSignature") && observed["windowSignature"].is_string()) {
        request.expectedWindowSignature = observed["windowSignature"].get<std::string>();
    }
    JSONValue named = JSONValue::array();
    ServiceReply reply = send(operation::observeAppState, request);
    if (!reply.ok || !reply.result.is_object() || !reply.result.contains("relatedWindows") || !reply.result["relatedWindows"].is_array()) return named;
    for (const auto& related : reply.result["relatedWindows"]) {
        if (!related.is_object() || related.value("kind", "") != "window") continue;
        std::string title = related.value("title", "");
        if (!title.empty()) named.push_back({{"kind", "window"}, {"title", title}});
    }
    return named;
}

template <class Request, class Result>
JSONValue ComputerUseTools::elementAction(const Operation<Request, Result>& operation, const JSONValue& arguments, Request request) {
    std::string name = arguments["ref"].get<std::string>();
    auto reference = references_.find(name);
    if (!reference) {
        return errorResult(toolError(tool_code::unknownReference, "No observed element is called " + name + "; observe the window again and use its references."));
    }
    request.stateId = reference->stateId;
    request.elementId = reference->elementId;
    request.expectedWindowSignature = reference->windowSignature;
    // A window whose frame its toolkit does not give (a GTK 4 dialog on X11)
    // is bounded by the screen: its elements have frames of their own, which
    // the service checks against the zone.
    const BoundaryRect& frame = reference->windowFrame;
    std::optional<BoundaryRect> screen = frame.width > 0 && frame.height > 0 ? std::nullopt : screenZone();
    request.boundary = screen ? *screen : narrowed(frame, zone_);
    request.executionMode = executionMode(arguments);
    request.expectedTargetPid = reference->pid;
    return ask(operation, request, &actionText);
}

JSONValue ComputerUseTools::click(const JSONValue& arguments) { return elementAction(operation::clickElement, arguments, ElementClickPayload{}); }

JSONValue ComputerUseTools::select(const JSONValue& arguments) { return elementAction(operation::selectElement, arguments, ElementClickPayload{}); }

JSONValue ComputerUseTools::setValue(const JSONValue& arguments) {
    ElementSetValuePayload request;
    request.value = arguments["value"].get<std::string>();
    return elementAction(operation::setElementValue, arguments, std::move(request));
}

JSONValue ComputerUseTools::scroll(const JSONValue& arguments) {
    ElementScrollPayload request;
    request.direction = arguments["direction"].get<std::string>();
    if (arguments.contains("pages")) request.pages = numberAsDouble(arguments["pages"]);
    return elementAction(operation::scrollElement, arguments, std::move(request));
}

// With a readable size, the zone is the screen from (0, 0) narrowed by the configured one. Without
// a size the configured zone is used as it is, and when there is none either the result is empty,
// which click_at and drag report as an error.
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
    ClickRequestPayload request;
    request.boundary = *zone;
    request.eventPointX = numberAsDouble(arguments["x"]);
    request.eventPointY = numberAsDouble(arguments["y"]);
    request.x = request.eventPointX - zone->x;
    request.y = request.eventPointY - zone->y;
    request.button = arguments.value("button", "left");
    request.clickCount = arguments.value("clickCount", 1);
    request.expectedTargetPid = pidOf(arguments);
    return ask(operation::clickCoordinate, request, &actionText);
}

JSONValue ComputerUseTools::drag(const JSONValue& arguments) {
    auto zone = screenZone();
    if (!zone) return errorResult(noScreenZone());
    DragRequestPayload request;
    request.boundary = *zone;
    request.eventFromX = numberAsDouble(arguments["fromX"]);
    request.eventFromY = numberAsDouble(arguments["fromY"]);
    request.eventToX = numberAsDouble(arguments["toX"]);
    request.eventToY = numberAsDouble(arguments["toY"]);
    request.fromX = request.eventFromX - zone->x;
    request.fromY = request.eventFromY - zone->y;
    request.toX = request.eventToX - zone->x;
    request.toY = request.eventToY - zone->y;
    request.durationMs = arguments.value("durationMs", defaultDragMilliseconds);
    request.expectedTargetPid = pidOf(arguments);
    return ask(operation::dragCoordinate, request, &actionText);
}

JSONValue ComputerUseTools::typeText(const JSONValue& arguments) {
    TextInputRequestPayload request;
    request.text = arguments["text"].get<std::string>();
    request.submitAfterInput = arguments.value("submit", false);
    request.targetPid = pidOf(arguments);
    return ask(operation::inputText, request, &actionText);
}

JSONValue ComputerUseTools::pressKeys(const JSONValue& arguments) {
    std::string name = lowercasedKeys(arguments["keys"].get<std::string>());
    const auto* press = std::find_if(std::begin(keyPresses), std::end(keyPresses), [&](const KeyPress& candidate) { return candidate.name == name; });
    if (press != std::end(keyPresses)) {
        HotkeyRequestPayload request;
        request.key = std::string(press->key);
        request.modifiers = press->withCommand ? std::vector<std::string>{"command"} : std::vector<std::string>{};
        request.targetPid = pidOf(arguments);
        return ask(operation::sendHotkey, request, &actionText);
    }
    if (!arguments.contains("pid")) {
        return errorResult(toolError(tool_code::invalidArguments,
                                     "Keys other than escape and ctrl+v go to one application only: give pid, the process whose window is active."));
    }
    return ask(operation::pressKey, keyCombination(name, *pidOf(arguments)), &actionText);
}

JSONValue ComputerUseTools::setClipboard(const JSONValue& arguments) {
    ClipboardTextRequestPayload request;
    request.text = arguments["text"].get<std::string>();
    return ask(operation::writeClipboardText, request, &actionText);
}

JSONValue ComputerUseTools::screenshot(const JSONValue& arguments) {
    int given = 0;
    // Counts how many of the four were given: none means no region and four a full one. With only
    // x and y the count is 2 and the call is refused, before regionOf would read the absent sizes.
    for (const char* name : {"x", "y", "width", "height"}) given += arguments.contains(name);
    if (given != 0 && given != 4) {
        return errorResult(toolError(tool_code::invalidArguments, "A region needs all of x, y, width and height."));
    }
    auto region = regionOf(arguments);
    // A missing screen and a failed capture both end as an empty value, so one error covers them.
    // The scale is 1 unless given.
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
    TextRecognitionPayload request;
    request.pngBase64 = base64Text(captured->png);
    if (arguments.contains("languages")) request.recognitionLanguages = arguments["languages"].get<std::vector<std::string>>();
    ServiceReply reply = send(operation::recognizeTextPng, request);
    if (!reply.ok) return errorResult(reply.error);
    placeRegionsOnScreen(reply.result, captured->area);
    std::string text = recognizedText(reply.result);
    return textResult(std::move(text), std::move(reply.result));
}

}  // namespace velmo::mcp
