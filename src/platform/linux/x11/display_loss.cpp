/*
 * Registers a callback and an Xlib I/O error handler that runs it, then leaves through _exit,
 * skipping atexit handlers and static destructors.
 */
#include "platform/linux/x11/display_loss.h"

#include <X11/Xlib.h>
#include <unistd.h>

#include <atomic>

namespace velmo::linux_desktop {

namespace {

std::atomic<void (*)()> finalWords{nullptr};

int displayLost(Display*) {
    if (auto words = finalWords.load()) words();
    ::_exit(1);
}

}  // namespace

void onDisplayLost(void (*lastWords)()) {
    finalWords = lastWords;
    XSetIOErrorHandler(&displayLost);
}

}  // namespace velmo::linux_desktop
