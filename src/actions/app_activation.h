#pragma once

// Finding, starting and fronting an application, and bringing back a
// window when it shows none. Both operations hold the foreground input
// lease from their first step: they change what is in front of the user.

#include <optional>
#include <string>
#include <vector>

#include "actions/app_action_result.h"
#include "platform/accessibility.h"
#include "platform/workspace.h"
#include "protocol/operations/activate_app.h"

namespace velmo {

namespace app_launch_message {
inline constexpr std::string_view notConfirmed = "Failed to launch app.";
inline constexpr std::string_view exited = "The launched application exited before it could be activated.";
inline constexpr std::string_view notInstalled =
    "Only installed applications can be launched: name a desktop entry in an applications folder, or a program that one of them runs. "
    "To add an application, put a desktop entry for it in ~/.local/share/applications.";
inline constexpr std::string_view malformedName = "An application's name, bundle id or path must not be empty or contain a NUL character.";
}  // namespace app_launch_message

// A launch waits at most this long for a process of the application.
inline constexpr double launchConfirmationSeconds = 5.0;

namespace AppActivation {

AppActionResult activateApp(const AppTargetPayload& payload);
AppActionResult recoverWindow(const AppTargetPayload& payload);

// The running application, launched when none matches. Throws
// invalidArgument "app_not_found" (or a refusal: only installed applications
// are launched) or osEventFailed (the launch error's own text, "Failed to
// launch app." when nothing appeared within 5 s, or the launched process
// exited meanwhile).
RunningApplication ensureRunningApp(const AppTargetPayload& payload);

// What to launch: the path as given, else the entry of the bundle id, else
// the entry whose file stem or Name is appName (ignoring case), application
// folders in order. Throws invalidArgument "app_not_found".
std::string resolveApplicationPath(const AppTargetPayload& payload);

// Presses the first menu item under the application's menu bar whose title
// contains one of the names, depth first down to depth 7.
bool performMenuItem(const AXElement& application, const std::vector<std::string>& names);
bool findAndPressMenuItem(const AXElement& element, const std::vector<std::string>& names, int depth);

}  // namespace AppActivation

}  // namespace velmo
