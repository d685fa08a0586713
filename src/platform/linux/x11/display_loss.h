#pragma once

namespace velmo::linux_desktop {

// What the process does when its X display goes away. GTK cannot go on
// without it and ends the process from Xlib's I/O error handler, silently;
// this runs lastWords there first (on whichever thread noticed the loss),
// then ends the process with status 1. Call after GTK has opened the display.
void onDisplayLost(void (*lastWords)());

}  // namespace velmo::linux_desktop
