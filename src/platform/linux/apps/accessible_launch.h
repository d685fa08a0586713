#pragma once

// What a launched application needs to publish its accessibility tree on a
// desktop where no screen reader runs (measured on Debian 12): Qt wants
// QT_ACCESSIBILITY (and publishes at once with the always-on variable), GTK 2
// applications load the bridge only as a GTK module, and Chromium and
// Electron applications publish an empty window unless started with
// renderer accessibility, which cannot be switched on later.

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace velmo::linux_desktop {

inline constexpr std::string_view rendererAccessibilityFlag = "--force-renderer-accessibility";

// The variables to set in a launched application's environment, given the
// service's own (KEY=VALUE strings, as environ holds them).
std::vector<std::pair<std::string, std::string>> accessibilityEnvironment(const std::vector<std::string>& environment);

// Whether the program (a path or a name) is a Chromium-based browser or an
// Electron application.
bool isChromiumFamily(const std::string& program);

// A desktop entry's Exec line with the renderer accessibility flag after
// its program when the program is of the Chromium family; otherwise as it is.
std::string withRendererAccessibility(const std::string& exec);

}  // namespace velmo::linux_desktop
