#pragma once

namespace velmo {

class Clock {
public:
    virtual ~Clock() = default;

    // Wall-clock seconds since the Unix epoch.
    virtual double now() = 0;
    // Seconds on a clock that never jumps, for measuring intervals.
    virtual double monotonicNow() = 0;
    virtual void sleep(double seconds) = 0;
};

}  // namespace velmo
