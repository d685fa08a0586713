#include "service/unserved_desktop.h"

#include <algorithm>
#include <array>

namespace velmo {

namespace {

std::optional<std::string>& shortfallNoted() {
    static std::optional<std::string> shortfall;
    return shortfall;
}

// Refusals that concern the request, not the desktop.
constexpr std::array requestErrors{VelmoComputerUseError::Case::unimplemented, VelmoComputerUseError::Case::decodeFailed,
                                   VelmoComputerUseError::Case::invalidArgument};

}  // namespace

void noteUnservedDesktop(std::optional<std::string> shortfall) { shortfallNoted() = std::move(shortfall); }

VelmoComputerUseError inLightOfTheDesktop(const VelmoComputerUseError& error) {
    const auto& shortfall = shortfallNoted();
    if (!shortfall || std::find(requestErrors.begin(), requestErrors.end(), error.errorCase()) != requestErrors.end()) return error;
    return {error.errorCase(), error.payload() + " " + *shortfall};
}

}  // namespace velmo
