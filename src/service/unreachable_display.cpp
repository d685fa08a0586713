/*
 * Keeps one optional display name for the whole process and uses it to turn axDenied errors into
 * ones that name the display.
 */
#include "service/unreachable_display.h"

namespace velmo {

namespace {

// Writer and readers share this one slot without a lock, so the write must come before concurrent
// reads.
std::optional<std::string>& displayName() {
    static std::optional<std::string> name;
    return name;
}

}  // namespace

void noteUnreachableDisplay(std::optional<std::string> name) { displayName() = std::move(name); }

std::optional<std::string> unreachableDisplay() { return displayName(); }

VelmoComputerUseError inLightOfTheDisplay(const VelmoComputerUseError& error) {
    auto display = unreachableDisplay();
    if (!display || error.errorCase() != VelmoComputerUseError::Case::axDenied) return error;
    return VelmoComputerUseError::osEventFailed("The X display " + *display +
                                                " cannot be reached; the service cannot see or act on the desktop until it is started again with a reachable display.");
}

}  // namespace velmo
