#pragma once

#include "platform/thread.h"

#include <atomic>
#include <cstdint>

// The calibrated busy-wait that paces every level on the programming lines.
// Its speed is measured on the running machine against the tick count;
// waiting then spins the very loop that was counted.
struct TDelayLoop {
    // Set by the timer thread when the measuring interval is over; read by
    // Spin before every loop. Outside a calibration it is 0.
    std::atomic<std::uint8_t> Expired{0};
    // Loops per second found by the last calibration; 0 before the first,
    // 1 while a calibration counts.
    std::uint32_t LoopsPerSecond = 0;
    // 0 until the first calibration begins, then 1 for good.
    std::uint8_t Calibrated = 0;

    // Spins `count` loops of 30 inner passes, or until Expired is set.
    // Returns the loops done. On an uncalibrated record it calibrates
    // instead and returns `count` without spinning.
    std::uint32_t Spin(std::uint32_t count);
    // Measures LoopsPerSecond; takes about half a second. Always ends with
    // a usable rate.
    void Calibrate();
    // Busy-waits about `ns` nanoseconds; returns the loops spun.
    std::uint32_t WaitNs(std::uint32_t ns);

private:
    // One measurement against the tick count; 0 when it gave no usable rate.
    std::uint32_t CountAgainstTicks();
    // A fixed number of loops timed against the monotonic clock.
    std::uint32_t CountAgainstMonotonicClock();
};

// The short-lived thread that ends the measuring interval: it sleeps 500 ms
// at time-critical priority and then sets its target's Expired flag.
class TNTimer final : public TThread {
public:
    explicit TNTimer(TDelayLoop* target) : Target(target) {}
    ~TNTimer() override { WaitFor(); }

    TDelayLoop* Target;

protected:
    void Execute() override;
};
