#include "benchmarks.h"
#include "hex_images.h"
#include "load_on_board.h"
#include "stats.h"

#include "communic.h"
#include "platform/time_source.h"
#include "sim/simulated_board.h"

#include <cstdio>

namespace {

constexpr std::size_t kFlashWords = 1024; // 2 KiB, as on an AT90S2313
constexpr std::size_t kRecordBytes = 16;
constexpr double kWriteWordMs = 27.2;
constexpr double kEnableMs = 9.6;
constexpr double kReadWordMs = 19.2;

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

} // namespace

void RunFullFlashBenchmark()
{
    platform::SetTimeSource(nullptr);
    AnsweringFrontEnd status;
    TDelayLoop delay;
    SimulatedBoard board(kFlashWords);
    const std::string text = FullFlashImage();

    const std::uint64_t start = platform::MonotonicNs();
    LoadOnBoard(board, text, status, delay);
    const double seconds = SecondsSince(start);

    const double records = kFlashWords * 2.0 / kRecordBytes;
    // Calibration, Programming Enable, three signature reads, Chip Erase.
    const double mandatedSeconds =
        (500 + 5 * kEnableMs + records * kEnableMs + kFlashWords * (kWriteWordMs + kReadWordMs)) / 1000.0;
    PrintAgainstMandate("Full 2 KiB flash: calibrate, erase, program and verify", seconds, mandatedSeconds, "s");
    std::printf("Full 2 KiB flash verdict: %s\n", status.LastStatus().c_str());
    std::printf("Full 2 KiB flash timing violations: %zu\n", board.Violations().size());
}
