#pragma once

#include <string_view>

// The fixed texts of desktop input that clients read in errors. Used exactly
// as they stand; a few are completed with values where the caller says so.
namespace velmo::input_message {

// Thrown when the last key, button or pointer input is less than 0.3 s old, before any lock file
// is opened.
inline constexpr std::string_view userInputActive = "User input is active; foreground automation was not started.";
// Answers a failed non-blocking flock; acquire does not wait, so retrying is up to the client.
inline constexpr std::string_view foregroundInputOwned = "Another Velmo operation owns foreground input; retry after it completes.";
// Covers failures to open the directory other than a link or a non-directory, which are refused
// with a message naming the path.
inline constexpr std::string_view coordinationDirectoryUnavailable = "The desktop input coordination directory is unavailable.";
// Covers a lock file that cannot be opened or examined; a symbolic link there gets its own refusal
// instead.
inline constexpr std::string_view coordinationLockUnavailable = "The desktop input coordination lock is unavailable.";
// An absent mode is accepted, and the comparison is exact, so "Foreground" is refused with this
// text.
inline constexpr std::string_view invalidExecutionMode = "executionMode must be background or foreground.";

inline constexpr std::string_view clickBoundaryNotPositive = "Click boundary must resolve to a positive rectangle.";
inline constexpr std::string_view clickOutsideHotZone = "Click coordinate must stay inside the confirmed hot zone boundary.";
inline constexpr std::string_view eventPointNotFinite = "eventPoint must be finite.";
inline constexpr std::string_view unsupportedClickButton = "Only left/right click buttons are supported.";
inline constexpr std::string_view unsupportedClickCount = "clickCount must be 1 or 2.";
inline constexpr std::string_view accessibilityRequiredToPress =
    "Accessibility permission is required before VelmoComputerUseService can press desktop controls.";

// "hit_test_failed: " + summary; the summary of a failed lookup is
// "AX lookup failed status=" + status.
inline constexpr std::string_view hitTestFailedPrefix = "hit_test_failed: ";
inline constexpr std::string_view lookupFailedPrefix = "AX lookup failed status=";
// "Click eventPoint was intercepted by pid=" + hit + ", expected pid=" + expected + ". " + summary
inline constexpr std::string_view interceptedByPrefix = "Click eventPoint was intercepted by pid=";
inline constexpr std::string_view interceptedExpectedPid = ", expected pid=";
inline constexpr std::string_view noSummaryAvailable = "No AX summary available.";
// "hit_test_failed: the window at (" + x + ", " + y + ") ..." for a window
// whose scale could not be told.
inline constexpr std::string_view unknownScaleAtPrefix = "hit_test_failed: the window at (";
inline constexpr std::string_view unknownScaleAtSuffix =
    ") draws at a scale that could not be told from its X window, so no screen point can be placed in it; "
    "press or set its elements through accessibility instead (click_element in background mode, set_element_value).";
// "Failed to create CG mouse events for eventPoint (" + x + ", " + y + ")."
inline constexpr std::string_view mouseEventsFailedPrefix = "Failed to create CG mouse events for eventPoint (";

// Sent when the width or height is zero, negative or not finite.
inline constexpr std::string_view dragBoundaryNotPositive = "Drag boundary must resolve to a positive rectangle.";
// Applies to the from and to coordinates; values on the edge are accepted.
inline constexpr std::string_view dragOutsideHotZone = "Drag coordinates must stay inside the confirmed hot zone boundary.";
inline constexpr std::string_view dragEventPointsNotFinite = "Drag event points must be finite.";
// The numbers repeat shortestDurationMs and longestDurationMs in drag.cpp, and both ends of the
// range are allowed.
inline constexpr std::string_view dragDurationOutOfRange = "durationMs must stay between 50 and 2000.";
// Checked once the lease is held, so a busy desktop is reported ahead of missing permission.
inline constexpr std::string_view accessibilityRequiredToDrag =
    "Accessibility permission is required before VelmoComputerUseService can drag desktop controls.";
// Sent when one to three of these fields are present; with none of them the request is a
// coordinate drag.
inline constexpr std::string_view elementDragFieldsIncomplete =
    "Element-derived drag requires stateId, sourceElementId, targetElementId, and expectedWindowSignature.";
// Raised as a stale element error if either frame cannot be read, before any mouse event is
// posted.
inline constexpr std::string_view elementDragFramesUnreadable = "Element-derived drag requires readable source and target frames.";
// At this point no button is down; at most the pointer has moved to the start.
inline constexpr std::string_view dragMouseDownFailed = "Failed to create mouse down event for drag.";
// Any of the 18 dragged steps can raise this, and the first failure ends the gesture.
inline constexpr std::string_view dragMouseDraggedFailed = "Failed to create mouse dragged event.";
inline constexpr std::string_view dragMouseUpFailed = "Failed to create mouse up event for drag.";

inline constexpr std::string_view textInputEmpty = "Text input payload must not be empty.";
inline constexpr std::string_view textInputTooLarge = "Text input payload is too large.";
inline constexpr std::string_view unsupportedHotkey =
    "Only Escape, target-scoped Return, scoped Command+V paste, and target-scoped Command+N new-document hotkeys are supported by this Computer Use build.";
inline constexpr std::string_view accessibilityRequiredToType =
    "Accessibility permission is required before VelmoComputerUseService can type into desktop controls.";
inline constexpr std::string_view accessibilityRequiredForHotkeys =
    "Accessibility permission is required before VelmoComputerUseService can send hotkeys.";
inline constexpr std::string_view unsupportedKeyPress =
    "press_key presses Tab, Left, Right, Up, Down, Home, End, Page Up, Page Down, Backspace, Delete and Return alone or with Control, Shift or both, "
    "Escape alone, F2 alone or with Shift, and a letter a to z with Control, Shift or both.";
inline constexpr std::string_view keyPressReachesDesktop =
    "Alt, AltGr, Super, Meta and Hyper reach the desktop rather than the application (Control+Alt with anything, Alt+Tab, Alt+F4, Super with any key): "
    "press_key does not send them.";
inline constexpr std::string_view unknownKeyModifier = "press_key modifiers are control (also ctrl, or command, which holds Control here) and shift.";
inline constexpr std::string_view keyPressTargetInvalid = "press_key needs targetPid, the process id of the application that has the active window.";
inline constexpr std::string_view accessibilityRequiredToPressKeys =
    "Accessibility permission is required before VelmoComputerUseService can press keys.";
inline constexpr std::string_view keyPressEventsFailed = "Failed to create key press events.";
inline constexpr std::string_view foregroundTargetChanged = "Foreground input target changed; no further input was sent.";
inline constexpr std::string_view keyboardEventsFailed = "Failed to create CG keyboard events.";
inline constexpr std::string_view returnKeyEventsFailed = "Failed to create Return key events.";
inline constexpr std::string_view hotkeyEventsFailed = "Failed to create hotkey events.";

inline constexpr std::string_view clipboardTextEmpty = "Text clipboard payload must not be empty.";
inline constexpr std::string_view clipboardTextTooLarge = "Text clipboard payload is too large.";
inline constexpr std::string_view clipboardTextWriteFailed = "Failed to write text to the system clipboard.";
inline constexpr std::string_view clipboardImagePathMissing = "Image clipboard payload requires an image path.";
// The image texts from here on keep the kinds of failure apart, so a client can tell a wrong file
// type from an unreadable, empty, oversized or undecodable file.
inline constexpr std::string_view clipboardImageUnsupported = "Image clipboard payload must be a supported image file.";
inline constexpr std::string_view clipboardImageUnreadable = "Image clipboard file is not readable.";
inline constexpr std::string_view clipboardImageEmpty = "Image clipboard file is empty.";
inline constexpr std::string_view clipboardImageTooLarge = "Image clipboard file is too large.";
inline constexpr std::string_view clipboardImageUndecodable = "Image clipboard file could not be decoded.";
inline constexpr std::string_view clipboardImageWriteFailed = "Failed to write image to the system clipboard.";

}  // namespace velmo::input_message
