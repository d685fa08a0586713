#pragma once

// A desktop the backend cannot serve (a Wayland session without GNOME Shell
// and the service's extension): the service still starts, since a client
// may only ask for diagnostics or text in an image, but every desktop
// refusal says what is missing, so that nobody takes a desktop that shows
// nothing for an empty one.

#include <optional>
#include <string>

#include "protocol/service_error.h"

namespace velmo {

// Set once at start-up, before the listener starts; read by every request.
void noteUnservedDesktop(std::optional<std::string> shortfall);

// The error with what is missing said after it; errors of the request
// itself (a payload that does not decode, an argument out of range) and
// any error of a served desktop pass unchanged.
VelmoComputerUseError inLightOfTheDesktop(const VelmoComputerUseError& error);

}  // namespace velmo
