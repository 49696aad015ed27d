#include "benchmarks.h"
#include "stats.h"

#include "communic.h"
#include "platform/time_source.h"
#include "sim/simulated_board.h"

#include <cstdio>

namespace {

constexpr int kWaitSamples = 5000;
constexpr int kByteSamples = 400;
constexpr int kWordSamples = 60;
constexpr std::uint32_t kPhaseNs = 100000;
constexpr double kByteMs = 2.4;       // 24 waits of 100 us
constexpr double kWriteWordMs = 27.2; // two instructions of 9.6 ms and two 4 ms pauses
constexpr double kReadWordMs = 19.2;  // two instructions, no pause

double ElapsedUs(std::uint64_t startNs) { return (platform::MonotonicNs() - startNs) / 1000.0; }

// Each wait on the monotonic clock, and how often the calibrated count,
// spun whole, would have ended it early or let it run long: the wait
// spins batches until the clock shows its time instead.
void MeasureWaits(TDelayLoop& delay)
{
    // The calibrated count, worked out as the delay loop does it.
    const auto counted = static_cast<std::uint32_t>(static_cast<long double>(kPhaseNs) * 1e-9 * delay.LoopsPerSecond);
    std::vector<double> waits;
    waits.reserve(kWaitSamples);
    int countShort = 0;
    int countLong = 0;
    for (int i = 0; i < kWaitSamples; ++i) {
        const std::uint64_t start = platform::MonotonicNs();
        const std::uint32_t loops = delay.WaitNs(kPhaseNs);
        waits.push_back(ElapsedUs(start));
        if (loops > counted) ++countShort;
        if (loops < counted) ++countLong;
    }
    PrintDistributionUs("WaitNs(100000)", waits);
    std::printf("WaitNs(100000): the count of %u loops alone would have ended %.1f%% of the waits early and "
                "made %.1f%% run long\n",
                counted, 100.0 * countShort / kWaitSamples, 100.0 * countLong / kWaitSamples);
}

void MeasureByteExchange(const TProgrammerLink& link)
{
    std::vector<double> bytes;
    for (int i = 0; i < kByteSamples; ++i) {
        const std::uint64_t start = platform::MonotonicNs();
        ExchangeByte(&link, static_cast<std::uint8_t>(i));
        bytes.push_back(ElapsedUs(start) / 1000.0);
    }
    PrintAgainstMandate("ExchangeByte median", Percentile(bytes, 0.5), kByteMs, "ms");
}

void MeasureWordWrite(const TProgrammerLink& link)
{
    std::vector<double> words;
    for (int i = 0; i < kWordSamples; ++i) {
        const std::uint64_t start = platform::MonotonicNs();
        WriteProgramWord(&link, static_cast<std::uint16_t>(i), 0x0C94);
        words.push_back(ElapsedUs(start) / 1000.0);
    }
    PrintAgainstMandate("WriteProgramWord median", Percentile(words, 0.5), kWriteWordMs, "ms");
}

void MeasureWordRead(const TProgrammerLink& link)
{
    std::vector<double> words;
    for (int i = 0; i < kWordSamples; ++i) {
        std::uint16_t value = 0;
        const std::uint64_t start = platform::MonotonicNs();
        ReadProgramWord(&link, static_cast<std::uint16_t>(i), value);
        words.push_back(ElapsedUs(start) / 1000.0);
    }
    PrintAgainstMandate("ReadProgramWord median", Percentile(words, 0.5), kReadWordMs, "ms");
}

} // namespace

void RunLinkBenchmarks()
{
    TDelayLoop delay;
    const std::uint64_t start = platform::MonotonicNs();
    delay.Calibrate();
    std::printf("Calibrate: %.1f ms\n", ElapsedUs(start) / 1000.0);
    std::printf("LoopsPerSecond: %u\n", delay.LoopsPerSecond);
    MeasureWaits(delay);

    SimulatedBoard board;
    auto port = board.Connect();
    TProgrammerLink link{port.get(), &delay};
    if (EnableAndErase(&link) != kChipAnswered) {
        std::printf("simulated board did not answer\n");
        return;
    }
    MeasureByteExchange(link);
    board.ClearHistory(); // the bytes above made instructions of their own
    MeasureWordWrite(link);
    std::printf("simulated board timing violations while writing words: %zu\n",
                board.Violations().size());
    MeasureWordRead(link);
}
