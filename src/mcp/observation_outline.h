#pragma once

// An observation as a model reads it best: one short line per element,
// indented by depth, instead of the record's JSON.
//
//   gedit (org.gnome.gedit, pid 5577) window "Untitled Document 1 - gedit" @185,22 910x756
//   e1 SplitGroup @190,27 900x46
//     e2 Button "Save" @845,25 66x46 (press)
//     e3 TextField "Search" = "text_length:4" focused (confirm)

#include <string>

#include "mcp/element_references.h"
#include "protocol/json_value.h"

namespace velmo::mcp {

// Gives every element of the observation (its window's and its related
// windows') a reference, written into the element as "ref".
void assignReferences(JSONValue& observation, ElementReferences& references);

// The outline of an observation whose elements carry references.
std::string outlineText(const JSONValue& observation);

// A line that says the window asked for by title was not found and which
// one was observed in its place, else nothing: the service then observes
// the application's first window, which a model would take for the one it
// named.
std::string windowTitleNote(const std::string& askedTitle, const JSONValue& observation);

// One element's line, without indentation or newline.
std::string elementLine(const JSONValue& element);

// The text as the outline quotes it: cut after 120 bytes, at a character,
// with an ellipsis.
std::string shortenedText(const std::string& text);

// "@x,y wxh", or empty for a missing or empty frame.
std::string frameText(const JSONValue& frame);

BoundaryRect boundaryOf(const JSONValue& frame);

}  // namespace velmo::mcp
