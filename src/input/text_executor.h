#pragma once

// Types text and sends the few allowed hotkeys as synthetic keyboard input,
// under the foreground input lease. With a target process named, nothing is
// sent unless it is frontmost; for text that is asked again before every
// scalar, so a focus change stops typing at once.

#include <sys/types.h>

#include <optional>
#include <string>

#include "protocol/operations/input_text.h"
#include "protocol/operations/send_hotkey.h"
#include "protocol/operations/write_clipboard_image.h"
#include "protocol/operations/write_clipboard_text.h"

namespace velmo {

namespace TextExecutor {

TextInputResult performInput(const TextInputRequestPayload& payload);
HotkeyResult performHotkey(const HotkeyRequestPayload& payload);
// Every check of the payload and the file runs before the lease is taken.
ClipboardTextResult writeClipboardText(const ClipboardTextRequestPayload& payload);
ClipboardImageResult writeClipboardImage(const ClipboardImageRequestPayload& payload);

// Throws invalidArgument for empty (after trimming) or too long text.
void validate(const TextInputRequestPayload& payload);

// One Return press, session-wide or to the process. Throws osEventFailed.
void postReturnKey(std::optional<pid_t> targetPid);

// "pid=812" for a named target; nothing without one.
std::optional<std::string> targetSummary(std::optional<pid_t> targetPid);

}  // namespace TextExecutor

}  // namespace velmo
