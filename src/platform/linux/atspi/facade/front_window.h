#pragma once

// Which of an application's accessible windows at a point is the one the
// X server has in front there. A pure rule, so that a table of cases can
// test it without a desktop.

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "platform/geometry.h"

namespace velmo::linux_desktop {

// An accessible window of the application that contains the point.
struct AccessibleWindowAtPoint {
    std::string title;
    Rect frame;
};

// The X server's front top-level at the point, as X11WindowAtPoint reads it.
struct FrontTopLevel {
    Rect frame;                       // the window manager's frame, or the window itself
    std::optional<Rect> clientFrame;  // the client window inside that frame
    std::string title;                // the client window's
};

// The index of the window that is the front one; none when it cannot be
// told (two windows fit it equally, or several contain the point and none
// fits). A window fits by its frame (the outer or the client one) and by
// its title; the frame counts for more, as titles repeat.
std::optional<std::size_t> frontWindowAmong(const std::vector<AccessibleWindowAtPoint>& windows, const FrontTopLevel& front);

}  // namespace velmo::linux_desktop
