#include "platform/linux/atspi_bridges.h"

#include <algorithm>
#include <array>
#include <cctype>

namespace velmo::linux_desktop {

namespace {

// The ATK bridge (GTK 3, Firefox, LibreOffice) answers GetAll from its
// property tables, GTK 4's bridge through GDBus, and the registry is
// at-spi2-core's own.
constexpr std::array bridgesAnsweringGetAll{std::string_view("gtk"), std::string_view("gail"), std::string_view("gecko"), std::string_view("vcl"),
                                            std::string_view("at-spi-registry")};

bool equalIgnoringCase(std::string_view left, std::string_view right) {
    return std::equal(left.begin(), left.end(), right.begin(), right.end(),
                      [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b)); });
}

}  // namespace

bool bridgeAnswersGetAll(std::string_view toolkitName) {
    return std::any_of(bridgesAnsweringGetAll.begin(), bridgesAnsweringGetAll.end(),
                       [&](std::string_view known) { return equalIgnoringCase(known, toolkitName); });
}

}  // namespace velmo::linux_desktop
