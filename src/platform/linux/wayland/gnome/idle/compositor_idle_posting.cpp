#include "platform/linux/wayland/gnome/idle/compositor_idle_posting.h"

#include <chrono>

namespace velmo::linux_desktop {

namespace {

double steadySeconds() { return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count(); }

}  // namespace

CompositorIdlePosting::CompositorIdlePosting(std::unique_ptr<EventPosting> posting) : posting_(std::move(posting)) {}

std::optional<double> CompositorIdlePosting::personIdleSeconds() {
    auto idle = monitor_.idleSeconds();
    if (!idle) return std::nullopt;
    std::lock_guard lock(mutex_);
    return account_.personIdleSeconds(steadySeconds(), *idle);
}

template <class Post>
bool CompositorIdlePosting::posted(Post post) {
    (void)personIdleSeconds();
    bool sent = post();
    if (sent) {
        std::lock_guard lock(mutex_);
        account_.notePost(steadySeconds());
    }
    return sent;
}

bool CompositorIdlePosting::postMouseEvent(const MouseEvent& event) {
    return posted([&] { return posting_->postMouseEvent(event); });
}

bool CompositorIdlePosting::postKeyEvent(const KeyEvent& event) {
    return posted([&] { return posting_->postKeyEvent(event); });
}

bool CompositorIdlePosting::postKeyEventToProcess(pid_t pid, const KeyEvent& event) {
    return posted([&] { return posting_->postKeyEventToProcess(pid, event); });
}

double CompositorIdlePosting::secondsSinceLastInput(InputEventKind kind) {
    if (auto idle = personIdleSeconds()) return *idle;
    return posting_->secondsSinceLastInput(kind);
}

}  // namespace velmo::linux_desktop
