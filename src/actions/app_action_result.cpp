#include "actions/app_action_result.h"

#include "observation/running_app_lookup.h"
#include "platform/accessibility_names.h"
#include "observation/accessibility_readers.h"

namespace velmo {

namespace {

AppStateApp appRecord(const RunningApplication& application) {
    return {application.localizedName, stableBundleIdentifier(application), application.processIdentifier, appExecutableOrBundlePath(application)};
}

AppStateWindow windowRecord(const AXElement& window) {
    AXElementRead read = axRead(window);
    return {read.title, boundaryRect(read.frame), read.role, read.subrole};
}

// An application "Files" with a window "Home" gives "Files / Home". Without a name the title
// stands alone, and with neither the text is empty.
std::string targetSummary(const AppStateApp& app, const std::optional<AppStateWindow>& window) {
    std::string summary = app.appName.value_or("");
    if (window && window->title) {
        if (app.appName) summary += app_action_text::summarySeparator;
        summary += *window->title;
    }
    return summary;
}

}  // namespace

AppActionResult appActionResult(std::string_view status, Strategy strategy, const RunningApplication& application,
                                const std::optional<AXElement>& window) {
    AppActionResult result;
    result.status = std::string(status);
    result.strategy = std::string(strategyName(strategy));
    result.app = appRecord(application);
    if (window) result.window = windowRecord(*window);
    // Must follow the window assignment above: blockerCode is set exactly when this is false.
    result.verified = result.window.has_value();
    if (!result.verified) result.blockerCode = std::string(app_action_text::windowMissing);
    result.targetSummary = targetSummary(*result.app, result.window);
    return result;
}

AppActionOtherWindow otherWindowRecord(const DesktopWindow& window, const RunningApplication& owner) { return {window.title, appRecord(owner)}; }

}  // namespace velmo
