#include "platform/linux/atspi/reading/bridges.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <string>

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

// GTK 4 lists the actions of every action group a widget can reach
// ("clipboard.copy", "menu.popup", "win.close"), named group-dot-action; no
// element's own action has a dot.
constexpr char actionGroupSeparator = '.';
// Gecko's click on the nearest clickable ancestor, spelt with or without a space.
constexpr std::string_view clickAncestor = "clickancestor";
// LibreOffice's application names itself after its process.
constexpr std::string_view libreOfficeProcess = "soffice";
// A type name has at least two capitalised words: its namespace and its name.
constexpr int typeNameWords = 2;
// GTK's own types, a label's among them.
constexpr std::string_view gtkNamespace = "Gtk";
constexpr std::string_view staticTextRole = "AXStaticText";

int majorVersion(std::string_view version) {
    int major = 0;
    for (char digit : version) {
        if (digit < '0' || digit > '9') break;
        major = major * 10 + (digit - '0');
    }
    return major;
}

}  // namespace

BridgeFacts bridgeFacts(std::string_view toolkitName, std::string_view toolkitVersion, std::string_view applicationName) {
    bool gtk4 = equalIgnoringCase(toolkitName, "gtk") && majorVersion(toolkitVersion) >= 4;
    bool gtk3 = equalIgnoringCase(toolkitName, "gtk") && majorVersion(toolkitVersion) == 3;
    return {bridgeAnswersGetAll(toolkitName),
            gtk4,
            gtk4,
            bridgeScrollsToPoint(toolkitName),
            equalIgnoringCase(toolkitName, "gecko"),
            equalIgnoringCase(toolkitName, "gail"),
            applicationName == libreOfficeProcess || equalIgnoringCase(toolkitName, "gecko"),
            gtk3,
            gtk4,
            gtk3,
            equalIgnoringCase(toolkitName, "gecko")};
}

bool bridgeScrollsToPoint(std::string_view toolkitName) {
    return std::any_of(bridgesScrollingToPoint.begin(), bridgesScrollingToPoint.end(),
                       [&](std::string_view known) { return equalIgnoringCase(known, toolkitName); });
}

bool isWidgetClassName(std::string_view name) {
    if (name.empty() || !std::isupper(static_cast<unsigned char>(name.front()))) return false;
    int words = 0;
    for (std::size_t index = 0; index < name.size(); ++index) {
        auto character = static_cast<unsigned char>(name[index]);
        if (!std::isalnum(character)) return false;
        if (!std::isupper(character)) continue;
        // A word is a capital followed by a small letter ("Gtk", "Gizmo");
        // capitals in a row ("GUI") count as one.
        if (index + 1 < name.size() && std::islower(static_cast<unsigned char>(name[index + 1]))) ++words;
    }
    return words >= typeNameWords;
}

bool namesOnlyItsClass(std::string_view name, std::string_view axRole) {
    if (!isWidgetClassName(name)) return false;
    return axRole != staticTextRole || name.starts_with(gtkNamespace);
}

bool isForeignAction(std::string_view action) {
    if (action.find(actionGroupSeparator) != std::string_view::npos) return true;
    std::string squeezed;
    for (char character : action) {
        if (character != ' ' && character != '_') squeezed.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(character))));
    }
    return squeezed == clickAncestor;
}

bool bridgeAnswersGetAll(std::string_view toolkitName) {
    return std::any_of(bridgesAnsweringGetAll.begin(), bridgesAnsweringGetAll.end(),
                       [&](std::string_view known) { return equalIgnoringCase(known, toolkitName); });
}

}  // namespace velmo::linux_desktop
