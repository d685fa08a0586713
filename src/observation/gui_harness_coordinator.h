#pragma once

// The service's own test window as the element actions and the open
// operation see it: it shows the window and runs a control's action by its
// label. Every touch of the window happens on the main thread; callers on
// other threads wait there for it.

#include <optional>
#include <string>
#include <string_view>

#include "platform/workspace.h"

namespace velmo {

class GuiHarnessCoordinator {
public:
    static GuiHarnessCoordinator& shared();

    // Creates the window on first use and shows it; false when there is no
    // display to show it on.
    bool open();

    // Whether the label contains one of the controls' labels, ignoring case.
    bool isHarnessControlLabel(const std::optional<std::string>& label);
    // Runs the action of the first control whose label the given label
    // contains; false when none does.
    bool performHarnessControl(const std::optional<std::string>& label);
    // Sets the text field when the label names it; the field's action is not sent.
    bool setHarnessTextInputIfMatched(const std::optional<std::string>& label, const std::string& value);

private:
    GuiHarnessCoordinator() = default;
};

// Case-insensitive substring test on canonically composed text; an empty
// needle never matches.
bool containsIgnoringCase(std::string_view haystack, std::string_view needle);

// Observing the service's own process under a title that names the harness
// opens the harness first, so that the observation finds its window. Any
// failure to open is ignored: the observation then reports what it finds.
void openHarnessForObservationIfRequested(const RunningApplication& application, const std::optional<std::string>& windowTitle);

}  // namespace velmo
