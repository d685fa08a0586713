#include "platform/linux/atspi/bridges.h"

#include <algorithm>
#include <array>
#include <cctype>

namespace velmo::linux_desktop {

namespace {

// The ATK bridge (GTK 3, Firefox, LibreOffice) answers GetAll from its
// property tables, GTK 4's bridge through GDBus. The registry
// (at-spi-registry) answers it with no properties at all, so its desktop
// would have no name; it is asked one property at a time.
constexpr std::array bridgesAnsweringGetAll{std::string_view("gtk"), std::string_view("gail"), std::string_view("gecko"), std::string_view("vcl")};

constexpr std::array bridgesScrollingToPoint{std::string_view("gecko"), std::string_view("chromium"), std::string_view("chrome")};

bool equalIgnoringCase(std::string_view left, std::string_view right) {
    return std::equal(left.begin(), left.end(), right.begin(), right.end(),
                      [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b)); });
}

constexpr std::array contextMenuActionPrefixes{std::string_view("clipboard."), std::string_view("selection."), std::string_view("link.")};
constexpr std::string_view contextMenuPopup = "menu.popup";
constexpr std::string_view widgetClassPrefix = "Gtk";

int majorVersion(std::string_view version) {
    int major = 0;
    for (char digit : version) {
        if (digit < '0' || digit > '9') break;
        major = major * 10 + (digit - '0');
    }
    return major;
}

}  // namespace

BridgeFacts bridgeFacts(std::string_view toolkitName, std::string_view toolkitVersion) {
    bool gtk4 = equalIgnoringCase(toolkitName, "gtk") && majorVersion(toolkitVersion) >= 4;
    return {bridgeAnswersGetAll(toolkitName), gtk4, gtk4, bridgeScrollsToPoint(toolkitName), equalIgnoringCase(toolkitName, "gecko")};
}

bool bridgeScrollsToPoint(std::string_view toolkitName) {
    return std::any_of(bridgesScrollingToPoint.begin(), bridgesScrollingToPoint.end(),
                       [&](std::string_view known) { return equalIgnoringCase(known, toolkitName); });
}

bool isWidgetClassName(std::string_view name) {
    if (!name.starts_with(widgetClassPrefix) || name.size() == widgetClassPrefix.size()) return false;
    if (!std::isupper(static_cast<unsigned char>(name[widgetClassPrefix.size()]))) return false;
    return std::all_of(name.begin(), name.end(), [](char character) { return std::isalnum(static_cast<unsigned char>(character)); });
}

bool isContextMenuAction(std::string_view action) {
    return action == contextMenuPopup ||
           std::any_of(contextMenuActionPrefixes.begin(), contextMenuActionPrefixes.end(), [&](std::string_view prefix) { return action.starts_with(prefix); });
}

bool bridgeAnswersGetAll(std::string_view toolkitName) {
    return std::any_of(bridgesAnsweringGetAll.begin(), bridgesAnsweringGetAll.end(),
                       [&](std::string_view known) { return equalIgnoringCase(known, toolkitName); });
}

}  // namespace velmo::linux_desktop
