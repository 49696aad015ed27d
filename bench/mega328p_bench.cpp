// An ATmega328P's full flash and full EEPROM on the simulated board, each
// beside the waits that the serial programming protocol itself needs.

#include "benchmarks.h"
#include "hex_images.h"
#include "stats.h"

#include "answering_front_end.h"
#include "board_as_port.h"
#include "load_job.h"
#include "platform/time_source.h"
#include "sim/simulated_board.h"

#include <cstdio>
#include <string>
#include <vector>

namespace {

constexpr std::size_t kFlashWords = 16384; // 32 KiB
constexpr std::size_t kPageWords = 64;
constexpr std::size_t kEepromBytes = 1024;
constexpr std::size_t kRecordBytes = 16;
constexpr double kCalibrationMs = 500;
constexpr double kInstructionMs = 9.6;  // 4 bytes of 24 waits of 100 us
constexpr double kPageWriteWaitMs = 5;  // t_WD_FLASH 4.5 ms, slept in whole milliseconds
constexpr double kEepromWriteWaitMs = 4; // t_WD_EEPROM 3.6 ms, likewise
constexpr double kEraseWaitMs = 9;      // t_WD_ERASE 9 ms

// `bytes` bytes, none of them 0xFF, in 16-byte records.
std::string FullImage(std::size_t bytes)
{
    std::string text;
    std::vector<std::uint8_t> data(kRecordBytes);
    for (std::uint32_t address = 0; address < bytes; address += kRecordBytes) {
        if (address % 0x10000 == 0 && address > 0)
            text += HexRecordText(0x04, 0x0000, {0x00, static_cast<std::uint8_t>(address >> 16)});
        for (std::size_t i = 0; i < kRecordBytes; ++i) data[i] = static_cast<std::uint8_t>((address + i) % 251);
        text += HexRecordText(0x00, static_cast<std::uint16_t>(address), data);
    }
    return text + kHexEndRecord;
}

// The calibration, Programming Enable, the signature, the erase and its wait.
double StartMs() { return kCalibrationMs + 5 * kInstructionMs + kEraseWaitMs; }

// Per page: Programming Enable, two loads a word, the page write and its
// wait; then the verification reads every word with two instructions.
double FlashProtocolMs()
{
    const double pages = static_cast<double>(kFlashWords / kPageWords);
    return pages * ((kPageWords * 2 + 2) * kInstructionMs + kPageWriteWaitMs) + kFlashWords * 2 * kInstructionMs;
}

// Programming Enable, each byte written and waited out, each read back.
double EepromProtocolMs()
{
    return kInstructionMs + kEepromBytes * (2 * kInstructionMs + kEepromWriteWaitMs);
}

void Report(const char* title, double seconds, double protocolMs, const AnsweringFrontEnd& status,
            const SimulatedBoard& board)
{
    PrintAgainstMandate(title, seconds, protocolMs / 1000.0, "s");
    std::printf("%s, verdict: %s\n", title, status.LastStatus().c_str());
    std::printf("%s, timing violations: %zu\n", title, board.Violations().size());
}

} // namespace

void RunMega328pBenchmark()
{
    platform::SetTimeSource(nullptr);
    const std::string flashText = FullImage(kFlashWords * 2);
    const std::string eepromText = FullImage(kEepromBytes);
    const std::vector<std::uint8_t> flash(flashText.begin(), flashText.end());
    const std::vector<std::uint8_t> eeprom(eepromText.begin(), eepromText.end());
    SimulatedBoard board(*FindSimulatedChip("mega328p"));
    const BoardAsPort com1(board);
    TDelayLoop delay;
    {
        AnsweringFrontEnd status;
        const std::uint64_t start = platform::MonotonicNs();
        TLoadJob(TLoadSettings{}, status, delay).Write("COM1", {&flash, "bench.hex", nullptr, {}});
        Report("ATmega328P, full 32 KiB flash: erase, program and verify", (platform::MonotonicNs() - start) / 1e9,
               StartMs() + FlashProtocolMs(), status, board);
    }
    {
        AnsweringFrontEnd status;
        const std::uint64_t start = platform::MonotonicNs();
        TLoadJob(TLoadSettings{}, status, delay).Write("COM1", {nullptr, {}, &eeprom, "bench.eep"});
        Report("ATmega328P, full 1 KiB EEPROM alone: program and verify", (platform::MonotonicNs() - start) / 1e9,
               kCalibrationMs + 4 * kInstructionMs + EepromProtocolMs(), status, board);
    }
}
