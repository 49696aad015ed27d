#include "platform/ft232r_byte_clock.h"

#include "platform/ft232r_clock.h"
#include "platform/pin_stream.h"
#include "platform/time_source.h"

#include <algorithm>
#include <cstdio>
#include <limits>
#include <vector>

namespace platform {
namespace {

constexpr unsigned kReadings[] = {1, 16, kFt232rFastestReading};
// Low enough that the fastest reading's 77,000 bytes a second leave USB
// full speed most of its time; high enough that the slowest reading's
// bursts end within a tenth of a second.
constexpr std::uint32_t kMeasuringRate = 1200;
constexpr std::size_t kFirstBurst = 16;
constexpr std::size_t kLastBurst = 4096;
// A burst at its reading lasts this long before it decides: long beside a
// USB round trip of a millisecond or two.
constexpr double kConclusiveNs = 20e6;
// A burst four times as long takes at least three times as long when its
// bytes, not the USB delay, took the time: the delay is then at most half
// the shorter burst's bytes and an eighth of the longer one's.
constexpr double kGrowthSeen = 3;
// No burst is begun after one that took this long: the delay is too great
// for any reading to be told, and the fastest is kept.
constexpr double kLongestBurstNs = 1e9;

double ShortestByteNs(unsigned bytesPerUnit)
{
    return static_cast<double>(Ft232rClockAtRate(kMeasuringRate, bytesPerUnit).ShortestByteNs);
}

// The slowest reading whose shortest byte is within `boundNs`; 0 for none.
unsigned SlowestReadingWithin(double boundNs)
{
    for (const unsigned reading : kReadings)
        if (ShortestByteNs(reading) <= boundNs) return reading;
    return 0;
}

// The time `count` resting bytes take, from the write to the last sample.
bool TimeBurst(PinStream& stream, std::size_t count, double& ns)
{
    const std::vector<std::uint8_t> out(count, stream.Pins());
    std::vector<std::uint8_t> sampled(count);
    const std::size_t limit = std::max<std::size_t>(stream.TransferLimit(), 1);
    const std::uint64_t start = MonotonicNs();
    for (std::size_t done = 0; done < count;) {
        const std::size_t part = std::min(limit, count - done);
        if (!stream.Transfer(out.data() + done, sampled.data() + done, part, nullptr)) return false;
        done += part;
    }
    ns = static_cast<double>(MonotonicNs() - start);
    return true;
}

} // namespace

TByteClockReading MeasureFt232rByteClock(PinStream& stream, const SetRateFunction& setRate)
{
    TByteClockReading kept;
    kept.Rate = kMeasuringRate;
    if (!setRate(kMeasuringRate)) return kept;
    double bound = std::numeric_limits<double>::infinity();
    double previousNs = 0;
    unsigned previous = 0;
    for (std::size_t burst = kFirstBurst; burst <= kLastBurst && previousNs < kLongestBurstNs; burst *= 4) {
        double ns = 0;
        if (!TimeBurst(stream, burst, ns)) return kept;
        bound = std::min(bound, ns / static_cast<double>(burst));
        const unsigned reading = SlowestReadingWithin(bound);
        if (reading == 0) return kept;
        const bool bytesTookTheTime = ns >= kGrowthSeen * previousNs;
        const bool longEnough = static_cast<double>(burst) * ShortestByteNs(reading) >= kConclusiveNs;
        if (reading == previous && bytesTookTheTime && longEnough) return {true, kMeasuringRate, bound, reading};
        previous = reading;
        previousNs = ns;
    }
    return kept;
}

std::string TByteClockReading::Text() const
{
    if (Rate == 0) return {};
    char text[160];
    if (Measured)
        std::snprintf(text, sizeof text,
                      "FT232R byte clock: measured %.1f us a byte at rate %u (%u bytes a second per unit of rate)",
                      MeasuredNs / 1000, unsigned{Rate}, BytesPerUnit);
    else
        std::snprintf(text, sizeof text,
                      "FT232R byte clock: not measured at rate %u; taken as the fastest reading (%u bytes a second per "
                      "unit of rate)",
                      unsigned{Rate}, BytesPerUnit);
    return text;
}

} // namespace platform
