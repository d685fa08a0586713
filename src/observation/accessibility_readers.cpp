#include "observation/accessibility_readers.h"

#include <charconv>
#include <filesystem>

#include "platform/accessibility_names.h"
#include "observation/observation_messages.h"
#include "observation/text_units.h"
#include "platform/platform.h"
#include "protocol/service_error.h"

namespace velmo {

namespace {

// Kept in lower case because it is compared with a lowercased file stem.
constexpr std::string_view velmoDesktopExecutable = "velmo-desktop";
constexpr std::string_view velmoDesktopBundleIdentifier = "com.velmo.app";

std::optional<AXAttributeValue> readAttribute(const AXElement& element, std::string_view attribute) {
    auto result = platform().accessibility->copyAttributeValue(element, attribute);
    if (!result.succeeded()) return std::nullopt;
    return std::move(result.value);
}

AXResult<std::vector<AXElement>> elementListRead(const AXElement& element, std::string_view attribute) {
    auto result = platform().accessibility->copyAttributeValue(element, attribute);
    if (!result.succeeded()) return {result.status, {}};
    if (auto* list = std::get_if<std::vector<AXElement>>(&*result.value)) return {AXStatus::success, std::move(*list)};
    return {AXStatus::success, std::vector<AXElement>{}};
}

std::vector<AXElement> elementList(const AXElement& element, std::string_view attribute) {
    return elementListRead(element, attribute).value.value_or(std::vector<AXElement>{});
}

[[noreturn]] void failNotResponding() { throw VelmoComputerUseError::osEventFailed(std::string(observation_message::appNotResponding)); }

// Drops the directory and the last extension only: "/apps/org.gnome.gedit.desktop" gives
// "org.gnome.gedit".
std::string fileStem(const std::string& path) { return std::filesystem::path(path).stem().string(); }

}  // namespace

std::string decimalText(double number) {
    char buffer[64];
    // Without a precision, to_chars writes the shortest text that reads back as the same number,
    // whatever the locale: 3.0 becomes "3" and 0.1 stays "0.1". That form fits well within 64
    // characters, so the error needs no check.
    auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, number);
    (void)error;
    return std::string(buffer, end);
}

AXResult<AXElementRead> axElementRead(const AXElement& element, AXReadParts parts) { return platform().accessibility->readElement(element, parts); }

AXElementRead axRead(const AXElement& element, AXReadParts parts) { return axElementRead(element, parts).value.value_or(AXElementRead{}); }

std::optional<BoundaryRect> boundaryRect(const std::optional<Rect>& frame) {
    if (!frame) return std::nullopt;
    return BoundaryRect{frame->origin.x, frame->origin.y, frame->size.width, frame->size.height};
}

std::optional<std::string> valueText(const std::optional<AXAttributeValue>& value) {
    if (!value) return std::nullopt;
    if (const auto* text = std::get_if<std::string>(&*value)) return *text;
    if (const auto* number = std::get_if<double>(&*value)) return decimalText(*number);
    return std::nullopt;
}

AXResult<std::string> axStringRead(const AXElement& element, std::string_view attribute) {
    auto result = platform().accessibility->copyAttributeValue(element, attribute);
    if (!result.succeeded()) return {result.status, {}};
    if (auto* text = std::get_if<std::string>(&*result.value)) return {AXStatus::success, std::move(*text)};
    if (auto* number = std::get_if<double>(&*result.value)) return {AXStatus::success, decimalText(*number)};
    return {AXStatus::success, std::nullopt};
}

std::optional<std::string> axStringAttribute(const AXElement& element, std::string_view attribute) { return axStringRead(element, attribute).value; }

std::optional<pid_t> elementPid(const AXElement& element) {
    auto pid = platform().accessibility->pid(element);
    return pid.succeeded() ? pid.value : std::nullopt;
}

// Strict about type: a numeric 1 is not taken for true.
std::optional<bool> axBoolAttribute(const AXElement& element, std::string_view attribute) {
    auto value = readAttribute(element, attribute);
    if (!value) return std::nullopt;
    if (auto* flag = std::get_if<bool>(&*value)) return *flag;
    return std::nullopt;
}

std::optional<AXElement> axElementAttribute(const AXElement& element, std::string_view attribute) {
    auto value = readAttribute(element, attribute);
    if (!value) return std::nullopt;
    if (auto* found = std::get_if<AXElement>(&*value)) return std::move(*found);
    return std::nullopt;
}

std::optional<BoundaryRect> axFrame(const AXElement& element) { return boundaryRect(axRead(element).frame); }

std::vector<AXElement> axChildren(const AXElement& element) { return elementList(element, ax::children); }

AXResult<std::vector<AXElement>> axChildrenRead(const AXElement& element) { return elementListRead(element, ax::children); }

std::vector<AXElement> axSelectedChildren(const AXElement& element) { return elementList(element, ax::selectedChildren); }

std::string normalizedActionName(std::string_view platformName) {
    std::string stripped;
    for (std::size_t index = 0; index < platformName.size(); ++index) {
        // Removes the pair wherever it stands, not just at the start, and matches capitals only.
        // The extra increment skips the X, so "AXShowMenu" becomes "showmenu".
        if (platformName.substr(index, 2) == "AX") {
            ++index;
            continue;
        }
        stripped.push_back(platformName[index]);
    }
    return lowercased(stripped);
}

std::vector<std::string> normalizedActionNames(const std::vector<std::string>& platformNames) {
    std::vector<std::string> names;
    names.reserve(platformNames.size());
    for (const auto& name : platformNames) names.push_back(normalizedActionName(name));
    return names;
}

std::vector<std::string> axActionNames(const AXElement& element) {
    auto result = platform().accessibility->copyActionNames(element);
    if (!result.succeeded()) return {};
    return normalizedActionNames(*result.value);
}

std::optional<AXElement> focusedWindow(const AXElement& application) { return axElementAttribute(application, ax::focusedWindow); }

std::vector<AXElement> appWindows(const AXElement& application) {
    auto read = elementListRead(application, ax::windows);
    // A busy application has not said it shows no window.
    if (read.status == AXStatus::cannotComplete) failNotResponding();
    auto windows = read.value.value_or(std::vector<AXElement>{});
    if (windows.empty()) throw VelmoComputerUseError::osEventFailed(std::string(observation_message::windowMissing));
    return windows;
}

// The same search without the exception: an application with no window gives an empty optional.
std::optional<AXElement> frontWindow(const RunningApplication& application) {
    AXElement applicationElement = platform().accessibility->applicationElement(application.processIdentifier);
    if (auto focused = focusedWindow(applicationElement)) return focused;
    auto windows = elementList(applicationElement, ax::windows);
    if (windows.empty()) return std::nullopt;
    return windows.front();
}

// Both sides are composed first, so an é stored as one code point matches an e followed by a
// combining accent. An empty needle would be found in any text, hence the early false.
bool unicodeContains(std::string_view haystack, std::string_view needle) {
    if (needle.empty()) return false;
    return canonicallyComposed(haystack).find(canonicallyComposed(needle)) != std::string::npos;
}

bool titleMatches(const AXElement& window, const std::optional<std::string>& title) {
    if (!title || title->empty()) return true;
    return unicodeContains(axRead(window).title.value_or(""), *title);
}

AXElement resolveWindow(const RunningApplication& application, const std::optional<std::string>& windowTitle) {
    AXElement applicationElement = platform().accessibility->applicationElement(application.processIdentifier);
    auto focused = focusedWindow(applicationElement);
    if (focused && titleMatches(*focused, windowTitle)) return *focused;
    auto windows = appWindows(applicationElement);
    if (windowTitle) {
        for (const auto& window : windows) {
            if (unicodeContains(axRead(window).title.value_or(""), *windowTitle)) return window;
        }
    }
    return windows.front();
}

bool isVelmoDesktopDevApp(const RunningApplication& application) {
    if (!application.executablePath) return false;
    return lowercased(fileStem(*application.executablePath)) == velmoDesktopExecutable;
}

// A reported identifier comes first; an empty one counts as missing. The development executable
// gets a fixed identifier in its place.
std::optional<std::string> stableBundleIdentifier(const RunningApplication& application) {
    if (application.bundleIdentifier && !application.bundleIdentifier->empty()) return application.bundleIdentifier;
    if (isVelmoDesktopDevApp(application)) return std::string(velmoDesktopBundleIdentifier);
    return std::nullopt;
}

std::string windowSignature(const RunningApplication& application, const AXElement& window) {
    return application.localizedName.value_or("unknown") + "|" + stableBundleIdentifier(application).value_or("unknown") + "|" +
           axRead(window).title.value_or("untitled") + "|pid=" + std::to_string(application.processIdentifier);
}

// The caller's path is tried before the application's own paths, and only when there is no
// localized name.
std::string appDisplayName(const RunningApplication& application, const std::optional<std::string>& fallbackPath) {
    if (application.localizedName) return *application.localizedName;
    if (fallbackPath) return fileStem(*fallbackPath);
    if (application.executablePath) return fileStem(*application.executablePath);
    if (application.bundlePath) return fileStem(*application.bundlePath);
    return "Unknown App";
}

}  // namespace velmo
