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
// label, value, state or action of its own (not only its parent's) stands
// for its children, and is left out when it holds nothing that shows; so
// is a text or image that says nothing, and a disabled splitter (a
// toolbar's separator). Three or more empty cells in a row (named by their
// place alone, with no value or state) become one record with the ids of
// all, in order; four or more buttons, check boxes, radio buttons, pop-up
// buttons or menu-bar items side by side, with nothing to say beyond their
// label and state, become one row record with the ids of all, in order,
// each with its left edge. In a window where nothing has a frame (a toolkit that
// gives none) nothing is taken for hidden; wrappers still fold. Element ids
// stay, for the references; the record's other fields are kept only where
// the outline says them, and values are cut as the outline quotes them
// unless wholeValues.
JSONValue shownObservation(const JSONValue& observation, bool wholeValues = false);

// The same record without the ids a model never reads (element ids), as
// the tool's structured content: what the outline says, and no more.
JSONValue withoutElementIds(JSONValue shown);

}  // namespace velmo::mcp
