#include "observation/desktop_context_summary.h"

#include <array>
#include <cmath>
#include <ctime>
#include <string_view>

#include "observation/accessibility_readers.h"
#include "observation/text_units.h"
#include "platform/accessibility_names.h"
#include "platform/platform.h"
#include "protocol/service_error.h"

namespace velmo {

namespace {

constexpr std::string_view accessibilityRequired = "Accessibility permission is required before VelmoComputerUseService can read desktop context.";

// One class with up to nine markers for each of the two texts. Slots a row does not fill are empty
// views, which containsAny skips. Markers must be lower case, because they are compared with
// lower-cased text.
struct SurfaceRow {
    std::array<std::string_view, 9> bundleMarkers;
    std::array<std::string_view, 9> nameMarkers;
    std::string_view surface;
};

// The first row whose bundle or name markers match decides. Each row also
// knows the desktop ids and names of its class on Linux desktops.
constexpr std::array surfaceRows{
    SurfaceRow{{"com.velmo", "ai.velmo"}, {"velmo"}, "velmo"},
    SurfaceRow{{"finder", "nautilus", "thunar", "dolphin", "nemo"}, {"finder", "nautilus", "thunar", "dolphin", "nemo"}, "finder"},
    SurfaceRow{{"terminal", "konsole", "xterm", "kitty", "alacritty"}, {"terminal", "iterm", "konsole", "xterm", "kitty", "alacritty"}, "terminal"},
    SurfaceRow{{"mail", "thunderbird", "evolution"}, {"mail", "slack", "teams", "thunderbird", "evolution"}, "mail"},
    SurfaceRow{{"vscode", "cursor", "xcode", "codium"}, {"code", "cursor", "xcode", "codium"}, "editor"},
    SurfaceRow{{"chrome", "safari", "firefox", "arc", "browser", "chromium", "epiphany"}, {"chrome", "safari", "firefox", "arc", "chromium", "epiphany"},
               "browser"},
};

template <std::size_t Size>
bool containsAny(const std::string& text, const std::array<std::string_view, Size>& markers) {
    for (std::string_view marker : markers) {
        // The empty test is essential: find reports an empty marker at position 0 of any text, so
        // an unfilled slot would make the first row match everything.
        if (!marker.empty() && text.find(marker) != std::string::npos) return true;
    }
    return false;
}

std::vector<DesktopContextMonitor> monitorsOf(Platform& desktop) {
    if (!desktop.monitors) return {};
    std::vector<DesktopContextMonitor> listed;
    for (const auto& monitor : desktop.monitors->monitors()) {
        listed.push_back({monitor.name, {monitor.frame.origin.x, monitor.frame.origin.y, monitor.frame.size.width, monitor.frame.size.height},
                          monitor.scale, monitor.primary});
    }
    return listed;
}

}  // namespace

// Row order settles overlaps: the bundle id "org.mail.browser" contains markers of both the mail
// and the browser row and gives "mail", because that row comes first.
std::string classifyActiveSurface(const std::optional<std::string>& applicationName, const std::optional<std::string>& bundleIdentifier) {
    std::string bundle = lowercased(bundleIdentifier.value_or(""));
    std::string name = lowercased(applicationName.value_or(""));
    for (const auto& row : surfaceRows) {
        // Both texts are tried against one row before the next, so a name that matches an early
        // row outranks a bundle id that matches a later one.
        if (containsAny(bundle, row.bundleMarkers) || containsAny(name, row.nameMarkers)) return std::string(row.surface);
    }
    return "unknown";
}

std::string internetDateTime(double secondsSinceEpoch) {
    // floor keeps times before 1970 in the right second: -0.5 becomes -1, or 23:59:59 on the last
    // day of 1969, where a plain cast would round toward zero and give midnight.
    std::time_t whole = static_cast<std::time_t>(std::floor(secondsSinceEpoch));
    std::tm utc{};
    // gmtime_r fills the caller's own struct, so concurrent calls do not share a buffer as they
    // would with gmtime.
    gmtime_r(&whole, &utc);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return text;
}

DesktopContextSummaryResult AppStateExecutor::observeDesktopContextSummary() {
    Platform& desktop = platform();
    if (!desktop.accessibility->isProcessTrusted()) throw VelmoComputerUseError::axDenied(std::string(accessibilityRequired));
    DesktopContextSummaryResult result;
    result.surfaceConfidence = "unknown";
    result.reason = "frontmost_application_unavailable";
    result.evidencePolicy = "metadata_only";
    std::optional<RunningApplication> frontmost;
    if (auto pid = desktop.workspace->frontmostApplicationPid()) {
        for (auto& application : desktop.workspace->runningApplications()) {
            if (application.processIdentifier == *pid) frontmost = std::move(application);
        }
    }
    if (frontmost) {
        result.foregroundApp = frontmost->localizedName;
        result.foregroundBundleId = stableBundleIdentifier(*frontmost);
        result.foregroundPid = frontmost->processIdentifier;
        result.surfaceConfidence = "medium";
        result.reason = "frontmost_application_metadata_only";
        if (auto window = frontWindow(*frontmost)) {
            AXElementRead read = axRead(*window);
            const auto& title = read.title;
            if (title && !title->empty()) {
                result.foregroundWindowTitle = title;
                result.evidencePolicy = "metadata_plus_selection";
            }
            result.foregroundWindowFrame = boundaryRect(read.frame);
            result.windowSignature = windowSignature(*frontmost, *window);
            result.surfaceConfidence = "high";
            result.reason = "frontmost_application_ax_window";
        }
    }
    result.activeSurface = classifyActiveSurface(result.foregroundApp, result.foregroundBundleId);
    result.capturedAt = internetDateTime(desktop.clock->now());
    result.permissionOwner = "desktop_control";
    result.monitors = monitorsOf(desktop);
    return result;
}

}  // namespace velmo
