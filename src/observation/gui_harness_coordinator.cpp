#include "observation/gui_harness_coordinator.h"

#include <unistd.h>

#include <algorithm>

#include "platform/harness_texts.h"
#include "observation/text_units.h"
#include "platform/main_thread.h"
#include "platform/platform.h"

namespace velmo {

namespace {

// Long enough for a window that was just shown to be mapped and published.
constexpr double windowAppearanceWait = 0.08;

std::optional<HarnessControl> controlForLabel(const std::string& label) {
    const auto& table = gui_harness_text::controlLabels;
    auto found = std::find_if(table.begin(), table.end(), [&](const auto& row) { return containsIgnoringCase(label, row.label); });
    if (found == table.end()) return std::nullopt;
    return found->control;
}

}  // namespace

bool containsIgnoringCase(std::string_view haystack, std::string_view needle) {
    if (needle.empty()) return false;
    return lowercased(canonicallyComposed(haystack)).find(lowercased(canonicallyComposed(needle))) != std::string::npos;
}

GuiHarnessCoordinator& GuiHarnessCoordinator::shared() {
    static GuiHarnessCoordinator* instance = new GuiHarnessCoordinator();  // lives until the process ends
    return *instance;
}

bool GuiHarnessCoordinator::open() {
    bool opened = onMain(*platform().mainThread, [] {
        HarnessWindow* window = platform().harnessWindow.get();
        return window != nullptr && window->open();
    });
    // NOTE: The toolkit asks to be brought forward with its own request,
    // which a window manager may honour with a stale focus time that the
    // display ignores; activating the service's own application the way any
    // other application is activated brings the window to the front for
    // sure. A window shown for the first time is not managed yet, and the
    // window manager focuses new windows by itself.
    if (opened) (void)platform().workspace->activate(::getpid());
    return opened;
}

bool GuiHarnessCoordinator::isHarnessControlLabel(const std::optional<std::string>& label) {
    return label && controlForLabel(*label).has_value();
}

bool GuiHarnessCoordinator::performHarnessControl(const std::optional<std::string>& label) {
    if (!isHarnessControlLabel(label)) return false;
    return onMain(*platform().mainThread, [&] {
        HarnessWindow* window = platform().harnessWindow.get();
        auto control = controlForLabel(*label);
        if (!window || !control) return false;
        window->perform(*control);
        return true;
    });
}

bool GuiHarnessCoordinator::setHarnessTextInputIfMatched(const std::optional<std::string>& label, const std::string& value) {
    if (!label || !containsIgnoringCase(*label, gui_harness_text::textInputLabel)) return false;
    return onMain(*platform().mainThread, [&] {
        HarnessWindow* window = platform().harnessWindow.get();
        if (!window) return false;
        window->setTextInput(value);
        return true;
    });
}

void openHarnessForObservationIfRequested(const RunningApplication& application, const std::optional<std::string>& windowTitle) {
    if (application.processIdentifier != ::getpid()) return;
    if (!windowTitle || !containsIgnoringCase(*windowTitle, gui_harness_text::windowTitle)) return;
    try {
        (void)GuiHarnessCoordinator::shared().open();
    } catch (...) {
        // The observation goes on and reports the window it finds, or none.
    }
    platform().clock->sleep(windowAppearanceWait);
}

}  // namespace velmo
