#pragma once

// press_key: the keys an agent edits and moves with (Tab, the arrows, Home
// and End, Page Up and Down, Backspace, Delete, F2, Return, Escape, and
// Control or Shift with a letter or those keys), pressed for one process
// only, under the same foreground rules as send_hotkey. Combinations that
// reach the desktop rather than the application (anything with Alt or
// Super, Control with a function key or Escape) are refused before anything
// is sent.

#include "protocol/operations/press_key.h"

namespace velmo {

namespace KeyPressExecutor {

// Throws invalidArgument for a key or combination outside the table, axDenied
// without accessibility, foregroundInputBusy while the lease is held or the
// person is active, targetIntercepted unless the target is frontmost, and
// osEventFailed when the events cannot be posted.
KeyPressResult pressKey(const KeyPressRequestPayload& payload);

}  // namespace KeyPressExecutor

}  // namespace velmo
