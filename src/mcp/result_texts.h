#pragma once

// The text beside each tool's structured content: short, one fact per
// line or field, so that a model reads it without the JSON.

#include <string>

#include "protocol/json_value.h"

namespace velmo::mcp {

// The result as one line of JSON.
std::string compactText(const JSONValue& result);
// One line per application: name, entry id, running state and pid.
std::string appListText(const JSONValue& result);
// What an application action achieved, and the window it found.
std::string appActionText(const JSONValue& result);
// The top-level plain fields of an action's result: strategy=… verified=…
std::string actionText(const JSONValue& result);
// One line per recognised region: its text and its place on the screen.
std::string recognizedText(const JSONValue& result);

}  // namespace velmo::mcp
