#pragma once

#include <map>
#include <string>

namespace velmo {

inline constexpr std::string_view primarySocketVariable = "VELMO_COMPUTER_USE_SOCK";
inline constexpr std::string_view fallbackSocketVariable = "VELMO_CUA_SOCK";

inline constexpr int exitMissingSocketPath = 78;  // sysexits: configuration error
inline constexpr int exitListenerFailed = 73;     // sysexits: cannot create

// The socket path the environment names: the primary key if present (even
// when empty), else the fallback; an empty result means none.
std::string chooseSocketPath(const std::map<std::string, std::string>& environment);

class VelmoComputerUseServiceApp {
public:
    // Runs the service until the event loop ends, or ends the process with
    // exitMissingSocketPath or exitListenerFailed.
    static void main();
};

}  // namespace velmo
