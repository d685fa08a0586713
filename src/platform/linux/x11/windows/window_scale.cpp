#include "platform/linux/x11/windows/window_scale.h"

#include <cmath>

namespace velmo::linux_desktop {

namespace {

// Toolkits scale by whole numbers (GTK) or by fractions a person picks in
// steps of a quarter at the finest (Qt's QT_SCALE_FACTOR, KDE's settings).
constexpr double scaleStep = 0.25;
constexpr double smallestScale = 1;
constexpr double largestScale = 4;
// A toolkit rounds its logical frame outwards (GTK 3 divides its window
// manager's frame): a fit may miss by a pixel or two per logical pixel.
constexpr double sizeSlack = 2;
// The toolkit's frame must be more than this many logical pixels each way,
// or every scale in the range would fit it.
constexpr double smallestMeasurableSide = 8;

std::optional<double> scaleOfSizes(const Size& toolkit, const Size& server) {
    if (toolkit.width < smallestMeasurableSide || toolkit.height < smallestMeasurableSide) return std::nullopt;
    double scale = std::round(server.width / toolkit.width / scaleStep) * scaleStep;
    if (scale < smallestScale || scale > largestScale) return std::nullopt;
    double slack = sizeSlack + scale;
    if (std::abs(toolkit.width * scale - server.width) > slack || std::abs(toolkit.height * scale - server.height) > slack) return std::nullopt;
    return scale;
}

bool near(double first, double second, double slack) { return std::abs(first - second) <= slack; }

// A window that draws its own decorations where the window manager does not
// say how (GTK 4 under a manager without _GTK_FRAME_EXTENTS) keeps a band
// for resizing around its frame inside its X window, the same on each side.
constexpr double widestBorderBand = 64;

// Scale 1 when the X window is the toolkit's frame with such a band around
// it. Only the unscaled case is taken: where such a window draws scaled,
// where its frame stands inside the band was seen to differ from the
// unscaled rule, and a guess would aim the pointer beside the control.
std::optional<double> scaleWithBorderBand(const Size& toolkit, const Size& server) {
    if (toolkit.width < smallestMeasurableSide || toolkit.height < smallestMeasurableSide) return std::nullopt;
    double wider = server.width - toolkit.width;
    double taller = server.height - toolkit.height;
    if (wider <= sizeSlack + smallestScale || wider > widestBorderBand || !near(wider, taller, sizeSlack + smallestScale)) return std::nullopt;
    return smallestScale;
}

// Where the window stands: GTK 3 and Qt report its origin divided by the
// scale too, GTK 4 (placed through its X window) as the screen has it.
bool placeFits(const Point& toolkit, const Point& server, double scale) {
    double slack = sizeSlack + scale;
    bool scaled = near(toolkit.x * scale, server.x, slack) && near(toolkit.y * scale, server.y, slack);
    bool asIs = near(toolkit.x, server.x, sizeSlack) && near(toolkit.y, server.y, sizeSlack);
    return scaled || asIs;
}

}  // namespace

std::optional<WindowSpace> windowSpaceAmong(const Rect& toolkitWindow, const std::vector<Rect>& serverWindows) {
    std::optional<WindowSpace> found;
    for (const Rect& server : serverWindows) {
        auto scale = scaleOfSizes(toolkitWindow.size, server.size);
        if (!scale || !placeFits(toolkitWindow.origin, server.origin, *scale)) continue;
        WindowSpace space{toolkitWindow.origin, server, *scale};
        if (!found) {
            found = space;
            continue;
        }
        // The same window with and without its frame, or two windows at
        // one place: either tells one space, or none is sure.
        bool agrees = found->scale == space.scale && near(found->screenFrame.origin.x, server.origin.x, sizeSlack + space.scale) &&
                      near(found->screenFrame.origin.y, server.origin.y, sizeSlack + space.scale);
        if (!agrees) return std::nullopt;
        // The closest fit stands for the window.
        auto misfit = [&](const Rect& rect) {
            return std::abs(toolkitWindow.size.width * space.scale - rect.size.width) + std::abs(toolkitWindow.size.height * space.scale - rect.size.height);
        };
        if (misfit(server) < misfit(found->screenFrame)) found = space;
    }
    if (found) return found;
    // Only where no X window is the frame itself: a band is a looser fit.
    for (const Rect& server : serverWindows) {
        auto scale = scaleWithBorderBand(toolkitWindow.size, server.size);
        if (!scale || !placeFits(toolkitWindow.origin, server.origin, *scale)) continue;
        // A window manager's frame that adds nothing around its client is the
        // same window twice.
        if (found && found->scale == *scale && found->screenFrame == server) continue;
        if (found) return std::nullopt;
        found = WindowSpace{toolkitWindow.origin, server, *scale};
    }
    return found;
}

}  // namespace velmo::linux_desktop
