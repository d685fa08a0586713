#pragma once

// The X display the service was started with but could not reach: a client
// that starts the service again after its display went away gets a service
// without a desktop, whose accessibility is gone with the display. What such
// a service answers should say that, not send the user to grant a
// permission.

#include <optional>
#include <string>

#include "protocol/service_error.h"

namespace velmo {

// Set once at start-up, before the listener starts; read by every request.
void noteUnreachableDisplay(std::optional<std::string> displayName);
std::optional<std::string> unreachableDisplay();

// What an operation refused for want of accessibility answers while the
// display cannot be reached; other errors pass unchanged.
VelmoComputerUseError inLightOfTheDisplay(const VelmoComputerUseError& error);

}  // namespace velmo
