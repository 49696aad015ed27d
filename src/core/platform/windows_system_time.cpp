#include "platform/time_source.h"

#include <windows.h>

namespace platform {
namespace {

// Ticks of the performance counter per second; fixed at boot.
std::uint64_t CounterFrequency()
{
    LARGE_INTEGER frequency{};
    ::QueryPerformanceFrequency(&frequency);
    return static_cast<std::uint64_t>(frequency.QuadPart);
}

class WindowsTime final : public TimeSource {
public:
    std::uint32_t TickCount() override { return ::GetTickCount(); }

    // ::Sleep counts in the system's timer ticks and can return before a
    // short wait is over; what is left is slept until the monotonic clock
    // has passed the deadline.
    void SleepMs(std::uint32_t ms) override
    {
        const std::uint64_t deadline = MonotonicNs() + std::uint64_t{ms} * 1000000u;
        ::Sleep(ms);
        for (std::uint64_t now = MonotonicNs(); now < deadline; now = MonotonicNs())
            ::Sleep(static_cast<DWORD>((deadline - now + 999999u) / 1000000u));
    }

    // Whole seconds and the rest apart, so that the product cannot
    // overflow for any counter frequency.
    std::uint64_t MonotonicNs() override
    {
        LARGE_INTEGER count{};
        ::QueryPerformanceCounter(&count);
        const auto ticks = static_cast<std::uint64_t>(count.QuadPart);
        return ticks / frequency_ * 1000000000u + ticks % frequency_ * 1000000000u / frequency_;
    }

private:
    const std::uint64_t frequency_ = CounterFrequency();
};

} // namespace

TimeSource& SystemTime()
{
    static WindowsTime time;
    return time;
}

} // namespace platform
