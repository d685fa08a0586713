#pragma once

namespace velmo::linux_desktop {

class X11InputConnection;

// Seconds since the last input of any physical device: the smallest SYNC
// "DEVICEIDLETIME <id>" counter over the slave devices that are not XTest's
// virtual ones. The service's own XTest events reset only the XTest devices'
// counters (and the global idle counter, which is why that one is not used).
// Any input of a device counts, key releases and wheel turns included.
// Infinite (the user is idle) when there is no display, when no physical
// device is attached (a headless server), or when the server lacks XInput 2
// or SYNC and the measure cannot be taken.
double secondsSincePhysicalInput(X11InputConnection& connection);

}  // namespace velmo::linux_desktop
