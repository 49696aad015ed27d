#include "benchmarks.h"
#include "hex_images.h"
#include "clock_phases.h"
#include "stats.h"

#include "answering_front_end.h"
#include "communic.h"
#include "load_job.h"
#include "platform/time_source.h"
#include "sim/simulated_board.h"

#include <cstdio>
#include <string>

namespace {

constexpr std::size_t kFlashWords = 1024; // 2 KiB: the AT90S2313 and the ATtiny2313 alike
constexpr std::size_t kRecordBytes = 16;
constexpr std::size_t kPageWords = 16;    // the ATtiny2313's page
constexpr double kCalibrationMs = 500;
constexpr double kInstructionMs = 9.6;    // 4 bytes of 24 waits of 100 us
constexpr double kWriteWordMs = 27.2;     // byte-wise: two writes, each followed by 4 ms
constexpr double kReadWordMs = 19.2;
constexpr double kPageWriteWaitMs = 5;    // 4.5 ms, slept in whole milliseconds

double SecondsSince(std::uint64_t startNs) { return (platform::MonotonicNs() - startNs) / 1e9; }

// Every byte of a 2 KiB flash, none of them 0xFF, in 16-byte records.
std::string FullFlashImage()
{
    std::string text;
    std::vector<std::uint8_t> data(kRecordBytes);
    for (std::uint32_t address = 0; address < kFlashWords * 2; address += kRecordBytes) {
        for (std::size_t i = 0; i < kRecordBytes; ++i) data[i] = static_cast<std::uint8_t>((address + i) % 251);
        text += HexRecordText(0x00, static_cast<std::uint16_t>(address), data);
    }
    return text + kHexEndRecord;
}

// What every chip waits through: the calibration; Programming Enable, three
// signature reads and Chip Erase; a Programming Enable ahead of each record;
// the verification, which reads every word.
double WaitsAroundProgrammingMs()
{
    const double records = kFlashWords * 2.0 / kRecordBytes;
    return kCalibrationMs + 5 * kInstructionMs + records * kInstructionMs + kFlashWords * kReadWordMs;
}

double ByteWiseProgrammingMs() { return kFlashWords * kWriteWordMs; }

// Per page: a low and a high byte load for each word, the page write and
// its wait.
double PagedProgrammingMs()
{
    const double pages = static_cast<double>(kFlashWords / kPageWords);
    return pages * (kPageWords * 2 * kInstructionMs + kInstructionMs + kPageWriteWaitMs);
}

void MeasureFullFlash(const SimulatedChip& chip, double protocolMs)
{
    AnsweringFrontEnd status;
    TDelayLoop delay;
    SimulatedBoard board(chip);
    BoardWithClockEdges com1(board);
    const std::string text = FullFlashImage();
    const std::vector<std::uint8_t> image(text.begin(), text.end());

    const std::uint64_t start = platform::MonotonicNs();
    TLoadJob(TLoadSettings{}, status, delay).LoadImage("COM1", image, "bench.hex");
    const double seconds = SecondsSince(start);

    const std::string title = "Full 2 KiB flash, " + chip.name;
    PrintAgainstMandate((title + ": calibrate, erase, program and verify").c_str(), seconds, protocolMs / 1000.0,
                        "s");
    std::printf("%s, chip found: %s\n", title.c_str(), status.chips.empty() ? "none" : status.chips[0].c_str());
    std::printf("%s, verdict: %s\n", title.c_str(), status.LastStatus().c_str());
    std::printf("%s, timing violations: %zu\n", title.c_str(), board.Violations().size());
    const std::uint64_t shortestNs = Percentile(PhasesNs(com1.edges, 0, com1.edges.size()), 0.0);
    std::printf("%s, shortest clock phase: %.2f us of %zu edges (hold %.0f us): %s\n", title.c_str(),
                shortestNs / 1000.0, com1.edges.size(), kDefaultPhaseNs / 1000.0,
                shortestNs >= kDefaultPhaseNs ? "no phase shorter than the hold" : "A PHASE SHORTER THAN THE HOLD");
}

} // namespace

void RunFullFlashBenchmark()
{
    platform::SetTimeSource(nullptr);
    MeasureFullFlash(*FindSimulatedChip("90s2313"), WaitsAroundProgrammingMs() + ByteWiseProgrammingMs());
    MeasureFullFlash(*FindSimulatedChip("tiny2313"), WaitsAroundProgrammingMs() + PagedProgrammingMs());
}
