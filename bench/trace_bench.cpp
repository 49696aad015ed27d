#include "benchmarks.h"
#include "hex_images.h"
#include "load_on_board.h"
#include "scratch_files.h"
#include "stats.h"

#include "communic.h"
#include "line_trace.h"
#include "platform/manual_time.h"
#include "platform/time_source.h"
#include "sim/simulated_board.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

constexpr int kRealByteSamples = 400;
constexpr int kEmptyByteSamples = 20000;
constexpr std::size_t kFlashWords = 1024;

// `name`.vcd in the benchmark's own scratch folder, which goes when it ends.
std::filesystem::path TracePath(const char* name)
{
    static const ScratchFolder folder("tarnwick-bench-trace");
    return folder / (std::string(name) + ".vcd");
}

// Two boards, each with its own port: one plain, one recorded into `trace`.
struct PlainAndTraced {
    explicit PlainAndTraced(const std::filesystem::path& trace, TDelayLoop& delay)
        : plainPort(plainBoard.Connect()), tracedPort(RecordLines(tracedBoard.Connect(), trace, "COM1", {})),
          plain{plainPort.get(), &delay}, traced{tracedPort.get(), &delay}
    {
    }
    SimulatedBoard plainBoard;
    SimulatedBoard tracedBoard;
    std::unique_ptr<platform::SerialPort> plainPort;
    std::unique_ptr<platform::SerialPort> tracedPort;
    TProgrammerLink plain;
    TProgrammerLink traced;
};

// Measured on the steady clock directly, apart from the program's time
// source, which the empty waits below replace.
double MicrosecondsOf(const TProgrammerLink& link, std::uint8_t value)
{
    const auto start = std::chrono::steady_clock::now();
    ExchangeByte(&link, value);
    return std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count();
}

// The system's clocks, but every reading of the monotonic clock a second
// later than the one before: a wait ends at its first look at the clock,
// while the recorder still pays for a real reading at every change.
class LeapingClock final : public platform::TimeSource {
public:
    LeapingClock() : system_(platform::Time()) { platform::SetTimeSource(this); }
    ~LeapingClock() override { platform::SetTimeSource(nullptr); }
    LeapingClock(const LeapingClock&) = delete;
    LeapingClock& operator=(const LeapingClock&) = delete;

    std::uint32_t TickCount() override { return system_.TickCount(); }
    void SleepMs(std::uint32_t ms) override { system_.SleepMs(ms); }
    std::uint64_t MonotonicNs() override { return system_.MonotonicNs() + leap_.fetch_add(1000000000u); }

private:
    platform::TimeSource& system_;
    std::atomic<std::uint64_t> leap_{0};
};

// Bytes taken in turn, with and without the recorder, so that the
// processor's changing speed falls on both alike.
void CompareBytes(const char* what, TDelayLoop& delay, int samples)
{
    const auto trace = TracePath("byte");
    std::vector<double> plain;
    std::vector<double> traced;
    {
        PlainAndTraced ports(trace, delay);
        for (int i = 0; i < samples; ++i) {
            const auto value = static_cast<std::uint8_t>(i * 37);
            plain.push_back(MicrosecondsOf(ports.plain, value));
            traced.push_back(MicrosecondsOf(ports.traced, value));
        }
    }
    std::vector<double> added;
    for (int i = 0; i < samples; ++i) added.push_back(traced[i] - plain[i]);
    const double addedMedian = Percentile(added, 0.5);
    std::printf("%s without recorder: median %.2f us, p99 %.2f us, max %.2f us (%d bytes)\n", what,
                Percentile(plain, 0.5), Percentile(plain, 0.99), Percentile(plain, 1.0), samples);
    std::printf("%s with recorder: median %.2f us, p99 %.2f us, max %.2f us (%d bytes, trace %.1f KiB)\n", what,
                Percentile(traced, 0.5), Percentile(traced, 0.99), Percentile(traced, 1.0), samples,
                std::filesystem::file_size(trace) / 1024.0);
    std::printf("%s added by the recorder: median %+.2f us per byte (%+.4f%% of the mandated 2.4 ms)\n", what,
                addedMedian, addedMedian / 2400.0 * 100.0);
    std::filesystem::remove(trace);
}

std::string FullFlashImage()
{
    std::string text;
    std::vector<std::uint8_t> data(16);
    for (std::uint32_t address = 0; address < kFlashWords * 2; address += 16) {
        for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>((address + i) % 251);
        text += HexRecordText(0x00, static_cast<std::uint16_t>(address), data);
    }
    return text + kHexEndRecord;
}

// The size of the trace of a whole 2 KiB Load, on a manual clock (every
// reading a microsecond later) so that it takes a moment.
void MeasureFullLoadTrace()
{
    platform::ManualTime time;
    time.SetMonotonicStep(1000);
    platform::SetTimeSource(&time);
    AnsweringFrontEnd status;
    const auto trace = TracePath("load");
    TDelayLoop delay;
    SimulatedBoard board(kFlashWords);
    TLoadSettings settings;
    settings.TracePath = trace.string();
    LoadOnBoard(board, FullFlashImage(), status, delay, settings);
    platform::SetTimeSource(nullptr);
    std::size_t changes = 0;
    std::ifstream in(trace);
    for (std::string line; std::getline(in, line);)
        if (!line.empty() && line[0] == '#') ++changes;
    std::printf("Trace of a full 2 KiB Load: %zu instructions, %zu time stamps, %.1f MiB (verdict: %s)\n",
                board.Instructions().size(), changes, std::filesystem::file_size(trace) / 1048576.0,
                status.LastStatus().c_str());
    std::filesystem::remove(trace);
}

} // namespace

void RunTraceBenchmarks()
{
    platform::SetTimeSource(nullptr);
    TDelayLoop delay;
    delay.Calibrate();
    CompareBytes("ExchangeByte", delay, kRealByteSamples);

    // The same with the waits empty: what is left is the line operations
    // and the recorder, so its own cost stands out from the waits' spread.
    TDelayLoop noWaits;
    noWaits.Calibrated = 1;
    noWaits.LoopsPerSecond = 0;
    {
        const LeapingClock leaping;
        CompareBytes("ExchangeByte, waits empty,", noWaits, kEmptyByteSamples);
    }

    MeasureFullLoadTrace();
}
