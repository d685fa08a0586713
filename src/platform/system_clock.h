/*
 * Declares the Clock that runs on the standard library's real clocks.
 */
#pragma once

#include "platform/clock.h"

namespace velmo {

class SystemClock final : public Clock {
public:
    double now() override;
    double monotonicNow() override;
    void sleep(double seconds) override;
};

}  // namespace velmo
