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

double ElapsedUs(std::uint64_t startNs) { return (platform::MonotonicNs() - startNs) / 1000.0; }

void MeasureWaits(TDelayLoop& delay)
{
    std::vector<double> waits;
    waits.reserve(kWaitSamples);
    for (int i = 0; i < kWaitSamples; ++i) {
        const std::uint64_t start = platform::MonotonicNs();
        delay.WaitNs(100000);
        waits.push_back(ElapsedUs(start));
    }
    PrintDistributionUs("WaitNs(100000)", waits);
}

void MeasureByteExchange(const TProgrammerLink& link)
{
    std::vector<double> bytes;
    for (int i = 0; i < kByteSamples; ++i) {
        const std::uint64_t start = platform::MonotonicNs();
        ExchangeByte(&link, static_cast<std::uint8_t>(i));
        bytes.push_back(ElapsedUs(start) / 1000.0);
    }
    PrintAgainstMandate("ExchangeByte median", Percentile(bytes, 0.5), 2.4, "ms");
}

void MeasureWordWrite(const TProgrammerLink& link)
{
    std::vector<double> words;
    for (int i = 0; i < kWordSamples; ++i) {
        const std::uint64_t start = platform::MonotonicNs();
        WriteProgramWord(&link, static_cast<std::uint16_t>(i), 0x0C94);
        words.push_back(ElapsedUs(start) / 1000.0);
    }
    PrintAgainstMandate("WriteProgramWord median", Percentile(words, 0.5), 27.2, "ms");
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
}
