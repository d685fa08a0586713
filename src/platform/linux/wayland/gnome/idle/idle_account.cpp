#include "platform/linux/wayland/gnome/idle/idle_account.h"

namespace velmo::linux_desktop {

void IdleAccount::notePost(double at) { lastPost_ = at; }

double IdleAccount::personIdleSeconds(double now, double compositorIdleSeconds) {
    double lastInput = now - compositorIdleSeconds;
    bool theServices = lastPost_ && lastInput <= *lastPost_ + ownInputSlackSeconds;
    if (!theServices) personLastInput_ = lastInput;
    // The service posted before the account ever read the person's input:
    // theirs can only be older, and taking it as of the post refuses input
    // rather than intrude on someone who may still be there.
    else if (!personLastInput_) personLastInput_ = *lastPost_;
    return now - *personLastInput_;
}

}  // namespace velmo::linux_desktop
