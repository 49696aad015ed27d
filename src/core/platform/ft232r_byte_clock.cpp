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
// Never more than one transfer: a burst cut into several pays the USB
// delay once for each, and grows by more than its bytes.
constexpr std::size_t kLastBurst = 4096;
// A burst at its reading lasts this long before it decides: long beside a
// USB round trip of a millisecond or two.
constexpr double kConclusiveNs = 20e6;
// A burst four times as long takes at least twice as long when its bytes,
// not the USB delay, took the time: the delay is then at most twice the
// shorter burst's bytes and half the longer one's, so the longer burst's
// time a byte is under 1.5 times the true byte, far from the 4 times a
// slower reading needs. The margin leaves room for a busy machine that
// wakes every burst a few milliseconds late.
constexpr double kGrowthSeen = 2;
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

// The time `count` resting bytes take in one transfer, from the write to
// the last sample.
bool TimeBurst(PinStream& stream, std::size_t count, double& ns)
{
    const std::vector<std::uint8_t> out(count, stream.Pins());
    std::vector<std::uint8_t> sampled(count);
    const std::uint64_t start = MonotonicNs();
    if (!stream.Transfer(out.data(), sampled.data(), count, nullptr)) return false;
    ns = static_cast<double>(MonotonicNs() - start);
    return true;
}

// The shorter of two timings of the same burst: a pause of the machine or
// of the bus during one of them (a task switched in, another device's
// transfer) neither hides the bytes' own time nor makes the next burst look
// as if the delay took its time.
bool TimeBurstTwice(PinStream& stream, std::size_t count, double& ns)
{
    double first = 0;
    double second = 0;
    if (!TimeBurst(stream, count, first) || !TimeBurst(stream, count, second)) return false;
    ns = std::min(first, second);
    return true;
}

struct TTimedBurst {
    std::size_t bytes;
    double ns;
};

// What a transfer of a single byte takes: the time of the first burst less
// its bytes after the first (the last byte's sample is read before that
// byte goes out, so its own tick is not waited for), each byte as long as
// the first two bursts show it (their difference over theirs), so that a
// clock a few per cent off its reading does not count.
double TransferDelayNs(const std::vector<TTimedBurst>& timed)
{
    if (timed.size() < 2) return 0;
    const TTimedBurst& first = timed[0];
    const TTimedBurst& second = timed[1];
    const double byteNs = (second.ns - first.ns) / static_cast<double>(second.bytes - first.bytes);
    return std::max(first.ns - static_cast<double>(first.bytes - 1) * byteNs, 0.0);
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
    std::vector<TTimedBurst> timed;
    const std::size_t lastBurst = std::min(kLastBurst, stream.TransferLimit());
    for (std::size_t burst = kFirstBurst; burst <= lastBurst && previousNs < kLongestBurstNs; burst *= 4) {
        double ns = 0;
        if (!TimeBurstTwice(stream, burst, ns)) return kept;
        timed.push_back({burst, ns});
        bound = std::min(bound, ns / static_cast<double>(burst));
        const unsigned reading = SlowestReadingWithin(bound);
        if (reading == 0) return kept;
        const bool bytesTookTheTime = ns >= kGrowthSeen * previousNs;
        const bool longEnough = static_cast<double>(burst) * ShortestByteNs(reading) >= kConclusiveNs;
        if (reading == previous && bytesTookTheTime && longEnough)
            return {true, kMeasuringRate, bound, reading, TransferDelayNs(timed)};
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
