#include "platform/ft232r_clock.h"

#include <algorithm>

namespace platform {
namespace {

// 4 V from 183 baud (3 MBaud / 16384) up to 3 MBaud.
constexpr std::uint64_t kSlowestRate = 46;
constexpr std::uint64_t kFastestRate = 750000;

// A byte lasts at least 1e9 / (n x 1.05 x V) ns = ShortestByteScale(n) / V.
std::uint64_t ShortestByteScale(unsigned bytesPerUnit)
{
    return 20000000000ull / (21ull * std::max(bytesPerUnit, 1u));
}

} // namespace

TFt232rClock Ft232rClockAtRate(std::uint32_t rate, unsigned bytesPerUnit)
{
    const std::uint64_t clamped = std::clamp<std::uint64_t>(rate, kSlowestRate, kFastestRate);
    TFt232rClock clock;
    clock.LibftdiRate = static_cast<std::uint32_t>(clamped);
    clock.ShortestByteNs = ShortestByteScale(bytesPerUnit) / clamped;
    clock.TickNs = 1e9 / (static_cast<double>(std::max(bytesPerUnit, 1u)) * static_cast<double>(clamped));
    return clock;
}

TFt232rClock Ft232rClockFor(std::uint64_t ns, unsigned bytesPerUnit)
{
    const std::uint64_t wanted = ShortestByteScale(bytesPerUnit) / std::max<std::uint64_t>(ns, 1);
    return Ft232rClockAtRate(static_cast<std::uint32_t>(std::min<std::uint64_t>(wanted, kFastestRate)), bytesPerUnit);
}

} // namespace platform
