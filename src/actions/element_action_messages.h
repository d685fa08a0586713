#pragma once

#include <string_view>

// The fixed texts of element actions that clients read in errors. Used
// exactly as they stand; a few are completed with a status where the
// caller says so.
namespace velmo::element_action_message {

inline constexpr std::string_view outsideHotZone = "Element frame is outside the confirmed Computer Use hot zone.";
inline constexpr std::string_view differentControlCovers = "A different control covers the observed AX element; no global input was sent.";
// "hit_test_failed: AX lookup failed status=" + status
inline constexpr std::string_view hitTestLookupFailedPrefix = "hit_test_failed: AX lookup failed status=";

inline constexpr std::string_view processTargetedClickRefused =
    "Process-targeted mouse clicks can activate the target app; no background click was sent. Use AX Press or explicit foreground input.";
inline constexpr std::string_view foregroundRequired = "This control requires explicit foreground input. No app was activated or global event sent.";
// "AX press outcome is unknown (status=" + status + "); no mouse retry was sent."
inline constexpr std::string_view pressOutcomeUnknownPrefix = "AX press outcome is unknown (status=";
inline constexpr std::string_view pressOutcomeUnknownSuffix = "); no mouse retry was sent.";
inline constexpr std::string_view harnessControlDidNotPerform = "Native harness control action did not perform.";
inline constexpr std::string_view mouseEventsFailed = "Failed to create CG mouse events for element fallback.";
// "The menu did not open: the application's window \"" + title + "\" holds the input. Close or answer it first."
inline constexpr std::string_view menuBlockedByWindowPrefix = "The menu did not open: the application's window \"";
inline constexpr std::string_view menuBlockedByWindowSuffix = "\" holds the input. Close or answer it first.";
inline constexpr std::string_view menuDidNotOpen = "The menu did not open after the pointer clicked its menu-bar item.";

// "AX set value failed with status=" + status + "."
inline constexpr std::string_view setValueFailedPrefix = "AX set value failed with status=";
inline constexpr std::string_view accessibilityRequiredToSetValues =
    "Accessibility permission is required before VelmoComputerUseService can set text field values.";
inline constexpr std::string_view fallbackValueOutOfBounds = "Element set value fallback requires a bounded non-empty text value.";
inline constexpr std::string_view selectAllEventsFailed = "Failed to create keyboard shortcut events for element set value fallback.";
inline constexpr std::string_view typingEventsFailed = "Failed to create keyboard events for element set value fallback.";
inline constexpr std::string_view keyboardValueNotVerified = "Keyboard set value fallback did not verify the requested value.";

// "Element does not support AX scroll action " + name + "."
inline constexpr std::string_view scrollUnsupportedPrefix = "Element does not support AX scroll action ";
// "AX scroll failed with status=" + status + "."
inline constexpr std::string_view scrollFailedPrefix = "AX scroll failed with status=";

}  // namespace velmo::element_action_message
