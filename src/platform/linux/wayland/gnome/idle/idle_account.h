#pragma once

// Mutter's idle monitor counts every input the compositor receives, the
// service's own included: the person's idle time is what remains once the
// service's input is told apart. An input the compositor last saw no later
// than just after the service's last post is taken for that post, and the
// person's last input stays what it was read as before it.

#include <optional>

namespace velmo::linux_desktop {

class IdleAccount {
public:
    // How long after a post of the service the compositor may still be
    // counting it as the latest input (its delivery, the clock's grain).
    static constexpr double ownInputSlackSeconds = 0.25;

    // The service posted input at this moment (seconds on a steady clock).
    void notePost(double at);

    // Seconds since the person's last input, from the compositor's idle time
    // read at `now`.
    double personIdleSeconds(double now, double compositorIdleSeconds);

private:
    std::optional<double> lastPost_;
    std::optional<double> personLastInput_;
};

}  // namespace velmo::linux_desktop
