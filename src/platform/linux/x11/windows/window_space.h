#pragma once

// One window's coordinates as its toolkit reports them against the screen's
// pixels. A toolkit drawing at a scale (GDK_SCALE, QT_SCALE_FACTOR) reports
// places in its own logical pixels: GTK 3 and Qt every coordinate divided by
// the scale, GTK 4 the window's origin in screen pixels and every offset
// from it divided. Both are one rule: the window's origin as the toolkit
// reports it stands where the X server has the window, and every logical
// pixel from there is `scale` screen pixels.

#include "platform/geometry.h"

namespace velmo::linux_desktop {

struct WindowSpace {
    Point toolkitOrigin;  // the window's origin as its toolkit reports it
    Rect screenFrame;     // the X window it was found to be, in screen pixels
    double scale = 1;     // screen pixels per logical pixel
};

// A frame the toolkit reported for something in the window, on the screen.
Rect toScreen(const WindowSpace& space, const Rect& toolkitFrame);

// A screen point in the coordinates the toolkit reports (and hit-tests) in.
Point toToolkit(const WindowSpace& space, Point screenPoint);

}  // namespace velmo::linux_desktop
