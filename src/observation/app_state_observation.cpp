#include "observation/app_state_observation.h"

#include "observation/gui_harness_coordinator.h"
#include "observation/running_app_lookup.h"
#include "platform/accessibility_names.h"
#include "observation/accessibility_readers.h"
#include "observation/element_observation_cache.h"
#include "observation/observation_changes.h"
#include "observation/observation_messages.h"
#include "observation/related_surfaces.h"
#include "platform/platform.h"
#include "protocol/service_error.h"

namespace velmo {

namespace {

constexpr std::int64_t primaryWindowBudget = 600;

const std::vector<std::string>& redactionRules() {
    static const std::vector<std::string> rules{
        "raw AX dumps are not exported",
        "password and secure text values are omitted",
        "text values are summarized by length unless they are short labels",
        "related floating windows, menus, and palette surfaces are bounded and redacted",
    };
    return rules;
}

// Leaves nothing of a failed observation to act on.
[[noreturn]] void failObservation(const AppStateResult& result, std::string_view message) {
    ElementObservationCache::shared().discard(result.stateId);
    for (const auto& related : result.relatedWindows) ElementObservationCache::shared().discard(related.stateId);
    throw VelmoComputerUseError::osEventFailed(std::string(message));
}

// Whether the application is gone. Its bus name outlives a killed process
// for a moment (the bus daemon may answer before it reads the hang-up), so
// the process is asked too.
bool applicationGone(const RunningApplication& application, const AXElement& window) {
    Platform& desktop = platform();
    return !desktop.accessibility->isConnected(window) || !desktop.workspace->isRunning(application.processIdentifier);
}

}  // namespace

AppStateApp describeApp(const RunningApplication& application) {
    return {application.localizedName, stableBundleIdentifier(application), application.processIdentifier,
            application.bundlePath ? application.bundlePath : application.executablePath};
}

bool isOnScreen(const std::optional<BoundaryRect>& frame) { return frame && frame->width > 0 && frame->height > 0; }

AppStateWindow describeWindow(const AXElement& window) {
    AXElementRead read = axRead(window);
    return {read.title, boundaryRect(read.frame), read.role, read.subrole};
}

AppStateResult AppStateExecutor::observeAppState(const AppStateRequestPayload& payload) {
    Platform& desktop = platform();
    if (!desktop.accessibility->isProcessTrusted()) {
        throw VelmoComputerUseError::axDenied(std::string(observation_message::accessibilityRequired));
    }
    RunningApplication application = resolveRunningApp(payload.appName, payload.bundleId, std::nullopt, payload.targetPid);
    openHarnessForObservationIfRequested(application, payload.windowTitle);

    // One bound for the whole request: resolving, the window's walk and the
    // walks of its related surfaces.
    double deadline = desktop.clock->monotonicNow() + ElementBudget::wallClockLimitSeconds;
    // Agents observe a window again after nearly every action; what has not
    // changed since may come from the backend's mirror of the application.
    AccessibilityReadScope readScope(*desktop.accessibility, deadline, ReadSource::mirror);
    AXElement window = resolveWindow(application, payload.windowTitle);
    std::string signature = windowSignature(application, window);
    if (payload.expectedWindowSignature && !payload.expectedWindowSignature->empty() && *payload.expectedWindowSignature != signature) {
        throw VelmoComputerUseError::targetIntercepted(std::string(observation_message::targetWindowChanged));
    }

    AppStateResult result;
    result.stateId = ElementObservationCache::shared().begin(window, signature, desktop.clock->now());
    result.windowSignature = signature;
    bool includeText = payload.includeTextValues.value_or(false);
    ElementBudget budget(primaryWindowBudget, includeText, deadline);
    result.elements = buildElements(window, result.stateId, "/0", 0, budget);
    if (payload.includeRelatedWindows.value_or(false)) {
        result.relatedWindows = buildRelatedSurfaces(application, signature, payload.openOverlays.value_or(false), includeText);
    }
    // An application that died during the walk leaves a tree cut short that
    // would read as complete; one that stopped answering, a tree that would
    // read as the window's.
    if (applicationGone(application, window)) failObservation(result, observation_message::windowMissing);
    if (budget.unanswered) failObservation(result, observation_message::appNotResponding);
    result.app = describeApp(application);
    result.window = describeWindow(window);
    // Chromium without renderer accessibility, or a toolkit whose bridge was
    // never loaded, publishes a bare window: an empty tree must not pass for
    // a healthy, empty window.
    if (result.elements.empty() && isOnScreen(result.window.frame)) failObservation(result, observation_message::nothingPublished);
    result.redaction = {true, redactionRules(), budget.truncated, budget.initial, budget.visited, budget.maxDepth};
    if (payload.sinceStateId) result.changes = ObservationChanges::shared().since(*payload.sinceStateId, signature, result.elements);
    ObservationChanges::shared().remember(result.stateId, signature, result.elements);
    return result;
}

}  // namespace velmo
