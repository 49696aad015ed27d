#include "platform/time_source.h"

#include <cerrno>
#include <ctime>

namespace platform {
namespace {

std::uint64_t ReadMonotonicNs()
{
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::uint64_t>(now.tv_sec) * 1000000000u
           + static_cast<std::uint64_t>(now.tv_nsec);
}

class LinuxTime final : public TimeSource {
public:
    std::uint32_t TickCount() override
    {
        return static_cast<std::uint32_t>(ReadMonotonicNs() / 1000000u);
    }

    void SleepMs(std::uint32_t ms) override
    {
        timespec remaining{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
        // A signal must not shorten the sleep.
        while (::nanosleep(&remaining, &remaining) != 0 && errno == EINTR) {
        }
    }

    std::uint64_t MonotonicNs() override { return ReadMonotonicNs(); }
};

} // namespace

TimeSource& SystemTime()
{
    static LinuxTime time;
    return time;
}

} // namespace platform
