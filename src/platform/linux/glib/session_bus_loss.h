#pragma once

namespace velmo::linux_desktop {

// What the process does when its session bus goes away. GDBus ends a process
// whose shared session connection closes by raising SIGTERM, silently. This
// takes that shared connection (every library in the process that asks for
// it gets the same one) for the life of the process, turns that off, and
// instead runs lastWords on the main loop, then ends the process with status
// 1. Does nothing without a session bus. Call on the thread that runs the
// main loop.
void onSessionBusLost(void (*lastWords)());

}  // namespace velmo::linux_desktop
