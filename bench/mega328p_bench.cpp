// An ATmega328P on the simulated board: its flash written and verified at
// several holds, and its full EEPROM, each beside the waits that the serial
// programming protocol itself needs at that hold.

#include "benchmarks.h"
#include "clock_phases.h"
#include "hex_images.h"
#include "stats.h"

#include "answering_front_end.h"
#include "board_as_port.h"
#include "hold_measure.h"
#include "load_job.h"
#include "platform/time_source.h"
#include "sim/simulated_board.h"

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

namespace {

constexpr std::size_t kFlashWords = 16384; // 32 KiB
constexpr std::size_t kImageBytes = 14336; // 14 KiB
constexpr std::size_t kPageWords = 64;
constexpr std::size_t kEepromBytes = 1024;
constexpr std::size_t kRecordBytes = 16;
constexpr double kCalibrationMs = 500;
constexpr double kDefaultInstructionMs = 9.6; // 4 bytes of 24 waits of 100 us
constexpr double kWaitsPerInstruction = 96;
constexpr double kPageWriteWaitMs = 5;   // t_WD_FLASH 4.5 ms, slept in whole milliseconds
constexpr double kEepromWriteWaitMs = 4; // t_WD_EEPROM 3.6 ms, likewise
constexpr double kEraseWaitMs = 9;       // t_WD_ERASE 9 ms
// The fuse bytes and the lock byte, read before the trials and after.
constexpr int kFuseReadsAroundTheTrials = 2 * 4;
const std::string kVerifyOk = "Verify ok, programming successfull!";

double InstructionMs(std::uint32_t holdNs) { return kWaitsPerInstruction * holdNs / 1e6; }

// `bytes` bytes, none of them 0xFF, in 16-byte records.
std::vector<std::uint8_t> ImageData(std::size_t bytes)
{
    std::vector<std::uint8_t> data(bytes);
    for (std::size_t i = 0; i < bytes; ++i) data[i] = static_cast<std::uint8_t>(i % 251);
    return data;
}

std::string ImageText(std::size_t bytes)
{
    const std::vector<std::uint8_t> data = ImageData(bytes);
    std::string text;
    for (std::uint32_t address = 0; address < bytes; address += kRecordBytes) {
        if (address % 0x10000 == 0 && address > 0)
            text += HexRecordText(0x04, 0x0000, {0x00, static_cast<std::uint8_t>(address >> 16)});
        text += HexRecordText(0x00, static_cast<std::uint16_t>(address),
                              {data.begin() + address, data.begin() + address + kRecordBytes});
    }
    return text + kHexEndRecord;
}

// The calibration, Programming Enable, the signature, the erase and its
// wait: always at the default hold.
double StartMs() { return kCalibrationMs + 5 * kDefaultInstructionMs + kEraseWaitMs; }

// Per page: Programming Enable, two loads a word, the page write and its
// wait; then the verification reads every word with two instructions. The
// instructions at `holdNs`, the page waits as they are.
double FlashProtocolMs(std::size_t bytes, std::uint32_t holdNs)
{
    const double words = static_cast<double>(bytes / 2);
    const double pages = words / kPageWords;
    return pages * ((kPageWords * 2 + 2) * InstructionMs(holdNs) + kPageWriteWaitMs) + words * 2 * InstructionMs(holdNs);
}

// The measurement before the erase: the fuses read around it, and the
// rounds of Programming Enable and the three signature reads at the
// reference and at every hold tried (on the plain board every one passes).
double HoldMeasurementMs()
{
    double ms = (kFuseReadsAroundTheTrials + kRoundsPerHold * 4) * InstructionMs(kDefaultPhaseNs);
    for (const std::uint32_t hold : kTrialHoldsNs) ms += kRoundsPerHold * 4 * InstructionMs(hold);
    return ms;
}

// Programming Enable, each byte written and waited out, each read back.
double EepromProtocolMs()
{
    return kDefaultInstructionMs + kEepromBytes * (2 * kDefaultInstructionMs + kEepromWriteWaitMs);
}

// The hold the job chose, from its "Hold 4 us per level: ..." status line.
std::optional<std::uint32_t> ChosenHoldNs(const AnsweringFrontEnd& status, std::string& line)
{
    for (const std::string& text : status.statuses)
        if (text.rfind("Hold ", 0) == 0) {
            line = text;
            return static_cast<std::uint32_t>(std::strtod(text.c_str() + 5, nullptr) * 1000 + 0.5);
        }
    return std::nullopt;
}

bool FlashIsExact(const SimulatedBoard& board, std::size_t imageBytes)
{
    std::vector<std::uint8_t> expected = ImageData(imageBytes);
    expected.resize(board.Flash().size(), 0xFF);
    return board.Flash() == expected;
}

struct Hold {
    const char* name;
    std::uint32_t phaseNs;
    bool measured;
};

const Hold kHolds[] = {
    {"100 us", 100000, false}, {"20 us", 20000, false}, {"10 us", 10000, false},
    {"5 us", 5000, false},     {"auto", kDefaultPhaseNs, true},
};

struct Row {
    double seconds = 0;
    bool passesHeld = false;
};

Row WriteAndVerifyFlash(const std::string& image, std::size_t imageBytes, const Hold& hold)
{
    const std::vector<std::uint8_t> flash(image.begin(), image.end());
    SimulatedBoard board(*FindSimulatedChip("mega328p"));
    board.SetHistoryLimit(std::size_t{1} << 20); // the whole job, to find its erase
    BoardWithClockEdges com1(board);
    com1.edges.reserve(imageBytes * 160);
    TLoadSettings settings;
    settings.PhaseNs = hold.phaseNs;
    settings.MeasureHold = hold.measured;
    AnsweringFrontEnd status;
    TDelayLoop delay;

    const std::uint64_t start = platform::MonotonicNs();
    TLoadJob(settings, status, delay).Write("COM1", {&flash, "bench.hex", nullptr, {}});
    Row row;
    row.seconds = (platform::MonotonicNs() - start) / 1e9;

    std::string holdLine;
    const std::uint32_t passHoldNs = hold.measured ? ChosenHoldNs(status, holdLine).value_or(0) : hold.phaseNs;
    double protocolMs = StartMs() + FlashProtocolMs(imageBytes, passHoldNs);
    if (hold.measured) protocolMs += HoldMeasurementMs();

    const std::string title = std::string("ATmega328P, ") + (imageBytes == kFlashWords * 2 ? "full 32 KiB flash" : "14 KiB image")
                              + " at " + hold.name;
    PrintAgainstMandate((title + ": erase, program and verify").c_str(), row.seconds, protocolMs / 1000.0, "s");
    if (hold.measured) std::printf("%s, hold chosen: %s\n", title.c_str(), holdLine.c_str());

    // The passes begin with a clock pulse: a pulse is held once, the gap
    // after it twice (the data line's hold and the clock's).
    const std::size_t passesFrom = FirstEdgeAfterTheErase(board, com1.edges);
    const std::vector<std::uint64_t> passes = PhasesNs(com1.edges, passesFrom, com1.edges.size());
    const std::vector<std::uint64_t> pulses = EveryOther(passes, 0);
    const std::vector<std::uint64_t> gaps = EveryOther(passes, 1);
    const std::vector<std::uint64_t> before = PhasesNs(com1.edges, 0, passesFrom + 1);
    const std::uint64_t shortest = Percentile(passes, 0.0);
    std::printf("%s, clock phases of the passes (%zu): min %.2f us; pulses min %.2f us, median %.2f us; gaps min %.2f "
                "us, median %.2f us; before the passes: min %.2f us\n",
                title.c_str(), passes.size(), shortest / 1000.0, Percentile(pulses, 0.0) / 1000.0,
                Percentile(pulses, 0.5) / 1000.0, Percentile(gaps, 0.0) / 1000.0, Percentile(gaps, 0.5) / 1000.0,
                Percentile(before, 0.0) / 1000.0);
    std::printf("%s, verdict: %s\n", title.c_str(), status.LastStatus().c_str());
    const bool exact = FlashIsExact(board, imageBytes);
    std::printf("%s, flash exact: %s; timing violations: %zu\n", title.c_str(), exact ? "yes" : "NO",
                board.Violations().size());
    row.passesHeld = passHoldNs > 0 && !passes.empty() && shortest >= passHoldNs && status.LastStatus() == kVerifyOk
                     && exact;
    return row;
}

void MeasureImageAtEveryHold(std::size_t imageBytes)
{
    const std::string image = ImageText(imageBytes);
    std::vector<Row> rows;
    for (const Hold& hold : kHolds) rows.push_back(WriteAndVerifyFlash(image, imageBytes, hold));

    const char* size = imageBytes == kFlashWords * 2 ? "full 32 KiB flash" : "14 KiB image";
    std::printf("ATmega328P, %s, speed-up of 10 us over 100 us: %.2fx (goal: at least 8x)\n", size,
                rows[0].seconds / rows[2].seconds);
    bool allHeld = true;
    for (const Row& row : rows) allHeld = allHeld && row.passesHeld;
    std::printf("ATmega328P, %s, every pass phase at least its hold, verified and exact: %s\n", size,
                allHeld ? "yes" : "NO");
}

void MeasureFullEeprom()
{
    const std::string text = ImageText(kEepromBytes);
    const std::vector<std::uint8_t> eeprom(text.begin(), text.end());
    SimulatedBoard board(*FindSimulatedChip("mega328p"));
    const BoardAsPort com1(board);
    TDelayLoop delay;
    AnsweringFrontEnd status;
    const std::uint64_t start = platform::MonotonicNs();
    TLoadJob(TLoadSettings{}, status, delay).Write("COM1", {nullptr, {}, &eeprom, "bench.eep"});
    const char* title = "ATmega328P, full 1 KiB EEPROM alone: program and verify";
    PrintAgainstMandate(title, (platform::MonotonicNs() - start) / 1e9,
                        (kCalibrationMs + 4 * kDefaultInstructionMs + EepromProtocolMs()) / 1000.0, "s");
    std::printf("%s, verdict: %s\n", title, status.LastStatus().c_str());
    std::printf("%s, timing violations: %zu\n", title, board.Violations().size());
}

} // namespace

void RunMega328pBenchmark(const Mega328pParts& parts)
{
    platform::SetTimeSource(nullptr);
    if (parts.fullFlash) MeasureImageAtEveryHold(kFlashWords * 2);
    if (parts.image14k) MeasureImageAtEveryHold(kImageBytes);
    if (parts.eeprom) MeasureFullEeprom();
}
