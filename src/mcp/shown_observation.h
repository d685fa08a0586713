#pragma once

// What of an observation a model is given: the elements that show on the
// screen, without the wrappers that add nothing to what they hold.
//
// NOTE: a toolkit publishes what is hidden too (gedit's window holds a
// language list of some 300 rows and two copies of its primary menu that
// never show), and the service reads a frame only for what shows, so an
// element shows when it has a frame or holds one that has. Listing the rest
// cost a model three times what a screenshot of the screen does.

#include "protocol/json_value.h"

namespace velmo::mcp {

// The observation with its elements (and its related windows' elements)
// cut to what shows and folded: a group, split group or splitter without a
// label, value, action or state of its own stands for its children, and is
// left out when it holds nothing that shows; so is a text or image that
// says nothing. In a window where nothing has a frame (a toolkit that
// gives none) nothing is taken for hidden; wrappers still fold. Element ids stay, for the references; the
// record's other fields are kept only where the outline says them.
JSONValue shownObservation(const JSONValue& observation);

// The same record without the ids a model never reads (element ids), as
// the tool's structured content: what the outline says, and no more.
JSONValue withoutElementIds(JSONValue shown);

}  // namespace velmo::mcp
