#pragma once

// Which X window a toolkit's window is, and at which scale the toolkit draws
// it: what the X server knows of the window (its place and size in screen
// pixels) against what the toolkit reports through accessibility (its frame
// in logical pixels). Per window, since windows of different scales and
// toolkits stand side by side. A pure rule, tested by a table.

#include <optional>
#include <vector>

#include "platform/geometry.h"
#include "platform/linux/x11/windows/window_space.h"

namespace velmo::linux_desktop {

// The space of the toolkit's window among the X rectangles that can be it
// (a process's client windows, with and without their window manager's
// frame, and its popups): the ones whose size is the toolkit's at one scale
// for both width and height, and whose place is the toolkit's origin at that
// scale (GTK 3, Qt) or as it is (GTK 4). None when none fits, or when fits
// disagree on the scale or the place: a scale that cannot be known for sure
// is never guessed.
std::optional<WindowSpace> windowSpaceAmong(const Rect& toolkitWindow, const std::vector<Rect>& serverWindows);

}  // namespace velmo::linux_desktop
