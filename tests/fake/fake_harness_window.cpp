/*
 * Lets a test script a window and look back at what was done to it: setters choose how open()
 * answers, and getters return copies of the record. One mutex guards all of that state, so test
 * and service threads can use it at once.
 */
#include "fake/fake_harness_window.h"

namespace velmo::fake {

void FakeHarnessWindow::setDisplayAvailable(bool available) {
    std::lock_guard lock(mutex_);
    displayAvailable_ = available;
}

void FakeHarnessWindow::setOpenHook(std::function<void()> hook) {
    std::lock_guard lock(mutex_);
    openHook_ = std::move(hook);
}

int FakeHarnessWindow::opens() const {
    std::lock_guard lock(mutex_);
    return opens_;
}

std::vector<HarnessControl> FakeHarnessWindow::performedControls() const {
    std::lock_guard lock(mutex_);
    return performed_;
}

std::optional<std::string> FakeHarnessWindow::textInput() const {
    std::lock_guard lock(mutex_);
    return textInput_;
}

bool FakeHarnessWindow::open() {
    std::function<void()> hook;
    {
        std::lock_guard lock(mutex_);
        // A refused open returns before the count, so opens() counts successes alone.
        if (!displayAvailable_) return false;
        ++opens_;
        hook = openHook_;
    }
    // Called from a copy after the lock is released, because a hook that calls opens() or
    // setTextInput() would otherwise lock the same non-recursive mutex twice.
    if (hook) hook();
    return true;
}

void FakeHarnessWindow::perform(HarnessControl control) {
    std::lock_guard lock(mutex_);
    performed_.push_back(control);
}

void FakeHarnessWindow::setTextInput(const std::string& text) {
    std::lock_guard lock(mutex_);
    textInput_ = text;
}

}  // namespace velmo::fake
