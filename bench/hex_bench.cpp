#include "benchmarks.h"
#include "hex_images.h"
#include "recording_reporter.h"
#include "stats.h"

#include "communic_passes.h"
#include "hex_records.h"
#include "platform/time_source.h"
#include "sim/simulated_board.h"

#include <cstdio>
#include <string>
#include <vector>

namespace {

constexpr std::size_t kCheckImageBytes = 30u << 20;
constexpr int kCheckRounds = 5;
constexpr double kWriteWordMs = 27.2;  // two instructions of 9.6 ms and two 4 ms pauses
constexpr double kEnableMs = 9.6;      // one instruction ahead of each data record
constexpr double kReadWordMs = 19.2;   // two instructions, no pause

double ElapsedMs(std::uint64_t startNs) { return (platform::MonotonicNs() - startNs) / 1e6; }

// 16-byte records over both 64 KiB halves of flash, switched by type 04,
// repeated until the image is large: the shape avr-objcopy writes.
std::string LargeValidImage()
{
    std::string half[2];
    std::vector<std::uint8_t> data(16);
    for (std::uint16_t upper = 0; upper < 2; ++upper) {
        half[upper] = HexRecordText(0x04, 0, {0x00, static_cast<std::uint8_t>(upper)});
        for (std::uint32_t address = 0; address < 0x10000; address += 16) {
            for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(address + i * 7);
            half[upper] += HexRecordText(0x00, static_cast<std::uint16_t>(address), data);
        }
    }
    std::string image;
    image.reserve(kCheckImageBytes + half[0].size() * 2);
    while (image.size() < kCheckImageBytes) image += half[0] + half[1];
    return image + kHexEndRecord;
}

void MeasureCheckThroughput()
{
    const std::string text = LargeValidImage();
    const auto* image = reinterpret_cast<const std::uint8_t*>(text.data());
    double bestMs = 0;
    for (int round = 0; round < kCheckRounds; ++round) {
        const std::uint64_t start = platform::MonotonicNs();
        const THexCheck check = CheckHexImage(image, text.size());
        const double ms = ElapsedMs(start);
        if (!check.Ok()) {
            std::printf("CheckHexImage: unexpected %s at record %u\n", HexErrorText(check.error), check.recordNumber);
            return;
        }
        if (round == 0 || ms < bestMs) bestMs = ms;
    }
    std::printf("CheckHexImage image: %zu bytes\n", text.size());
    std::printf("CheckHexImage throughput: %.0f MB/s (best of %d)\n", text.size() / 1e3 / bestMs, kCheckRounds);
}

// The size of blink.hex: 36 words in four records of 16 bytes and one of 8.
std::string SmallImage(std::size_t& words, std::size_t& dataRecords)
{
    std::string text;
    std::vector<std::uint8_t> data;
    for (std::uint16_t address = 0; address < 72; address += 16) {
        data.assign(address + 16 <= 72 ? 16 : 8, 0);
        for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(address * 3 + i);
        text += HexRecordText(0x00, address, data);
        ++dataRecords;
    }
    words = 36;
    return text + kHexEndRecord;
}

// Real waits on the system clock: the calibrated busy-wait and real sleeps.
void MeasurePassesPerWord()
{
    platform::SetTimeSource(nullptr);
    RecordingReporter status;
    TDelayLoop delay;
    delay.Calibrate();
    SimulatedBoard board;
    auto port = board.Connect();
    const TProgrammerLink link{port.get(), &delay, &status};

    std::size_t words = 0;
    std::size_t dataRecords = 0;
    const std::string text = SmallImage(words, dataRecords);
    const auto* image = reinterpret_cast<const std::uint8_t*>(text.data());

    std::uint64_t start = platform::MonotonicNs();
    const bool programmed = ProgramHexImage(&link, image, text.size());
    const double programMs = ElapsedMs(start);
    start = platform::MonotonicNs();
    VerifyHexImage(&link, image, text.size());
    const double verifyMs = ElapsedMs(start);

    const double mandatedWriteMs = kWriteWordMs + kEnableMs * dataRecords / words;
    std::printf("Passes image: %zu words in %zu data records\n", words, dataRecords);
    PrintAgainstMandate("ProgramHexImage per word", programMs / words, mandatedWriteMs, "ms");
    PrintAgainstMandate("VerifyHexImage per word", verifyMs / words, kReadWordMs, "ms");
    std::printf("Passes programmed: %s\n", programmed ? "yes" : "no");
    std::printf("Passes verdict: %s\n", status.LastStatus().c_str());
    std::printf("Passes timing violations: %zu\n", board.Violations().size());
}

} // namespace

void RunHexBenchmarks()
{
    MeasureCheckThroughput();
    MeasurePassesPerWord();
}
