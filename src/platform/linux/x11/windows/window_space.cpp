#include "platform/linux/x11/windows/window_space.h"

namespace velmo::linux_desktop {

Rect toScreen(const WindowSpace& space, const Rect& toolkitFrame) {
    // At scale 1 the toolkit's numbers are the screen's, exactly as read.
    if (space.scale == 1) return toolkitFrame;
    return {{space.screenFrame.origin.x + (toolkitFrame.origin.x - space.toolkitOrigin.x) * space.scale,
             space.screenFrame.origin.y + (toolkitFrame.origin.y - space.toolkitOrigin.y) * space.scale},
            {toolkitFrame.size.width * space.scale, toolkitFrame.size.height * space.scale}};
}

Point toToolkit(const WindowSpace& space, Point screenPoint) {
    if (space.scale == 1) return screenPoint;
    return {space.toolkitOrigin.x + (screenPoint.x - space.screenFrame.origin.x) / space.scale,
            space.toolkitOrigin.y + (screenPoint.y - space.screenFrame.origin.y) / space.scale};
}

}  // namespace velmo::linux_desktop
