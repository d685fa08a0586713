#pragma once

#include <memory>
#include <mutex>

#include "platform/event_posting.h"
#include "platform/linux/wayland/gnome/idle/idle_account.h"
#include "platform/linux/wayland/gnome/idle/mutter_idle_monitor.h"

namespace velmo::linux_desktop {

// Input posted by another backend, with the person's idle time read from
// Mutter's idle monitor instead: on Wayland only the compositor sees every
// device. The monitor does not tell one kind of input from another, so the
// person's last input of any kind answers for each kind. What this posting
// sends is noted, so that the service's own input never counts as the
// person's.
class CompositorIdlePosting final : public EventPosting {
public:
    explicit CompositorIdlePosting(std::unique_ptr<EventPosting> posting);

    bool postMouseEvent(const MouseEvent& event) override;
    bool postKeyEvent(const KeyEvent& event) override;
    bool postKeyEventToProcess(pid_t pid, const KeyEvent& event) override;
    // The wrapped backend's answer when the monitor does not answer.
    double secondsSinceLastInput(InputEventKind kind) override;
    bool screenCaptureAllowed() override { return posting_->screenCaptureAllowed(); }
    void releaseHeldInput() override { posting_->releaseHeldInput(); }
    void giveKeyboardBack() override { posting_->giveKeyboardBack(); }

private:
    // Reads the person's input up to now before a post, then notes the post.
    template <class Post>
    bool posted(Post post);
    std::optional<double> personIdleSeconds();

    std::unique_ptr<EventPosting> posting_;
    MutterIdleMonitor monitor_;
    std::mutex mutex_;
    IdleAccount account_;
};

}  // namespace velmo::linux_desktop
