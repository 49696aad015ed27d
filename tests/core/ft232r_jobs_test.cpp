// Whole jobs through a simulated FT232R in synchronous bit-bang mode: a
// byte-wise AT90S, a page ATtiny and the ATmega2560 past 64 Ki words are
// written, verified, read, given an EEPROM and asked for their fuses, with
// every level and wait checked by the board; and a stop in the middle of a
// batch leaves the chip between instructions and the adapter in its
// serial mode.

#include "answering_front_end.h"
#include "board_behind_ft232r.h"
#include "hex_record_text.h"
#include "job_clock.h"
#include "job_images.h"
#include "load_job.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <vector>

namespace {

std::vector<std::uint8_t> Image(const std::string& text) { return {text.begin(), text.end()}; }

// The flash image of each case: two records at the start and, for a chip
// past 64 Ki words, a run across the 64 Ki-word line behind a type 04
// record.
std::string FlashText(bool pastTheFirstBlock)
{
    std::string text = hextest::Record(0x00, 0x0000, Counting(16, 0x10)) + "\r\n"
                       + hextest::Record(0x00, 0x0010, Counting(16, 0x40)) + "\r\n";
    if (pastTheFirstBlock)
        text += hextest::Record(0x04, 0x0000, {0x00, 0x01}) + "\r\n"      // byte 0x1xxxx
                + hextest::Record(0x00, 0xFFF0, Counting(16, 0x80)) + "\r\n" // the last words before the line
                + hextest::Record(0x04, 0x0000, {0x00, 0x02}) + "\r\n"
                + hextest::Record(0x00, 0x0000, Counting(16, 0xA0)) + "\r\n"; // word 0x10000 on
    return text + kEnd;
}

const std::string kEepromText = hextest::Record(0x00, 0x0003, {0x5A, 0xC3, 0x00, 0x7E}) + "\r\n" + kEnd;

struct ChipCase {
    const char* chip;
    bool pastTheFirstBlock;
};

// One adapter and board; each job opens the port anew.
struct Ft232rRun {
    explicit Ft232rRun(const char* chip) : board(*FindSimulatedChip(chip)), com1(board) {}

    TLoadJob Job() { return TLoadJob(settings, frontEnd, delay); }

    JobClock clock;
    SimulatedBoard board;
    BoardBehindFt232r com1;
    TLoadSettings settings;
    AnsweringFrontEnd frontEnd;
    TDelayLoop delay;
};

TEST(Ft232rJobs, WriteVerifyReadEepromAndFusesOnThreeKindsOfChip)
{
    const ChipCase cases[] = {{"90s2313", false}, {"tiny2313", false}, {"mega2560", true}};
    for (const ChipCase& c : cases) {
        SCOPED_TRACE(c.chip);
        Ft232rRun run(c.chip);
        run.board.SetHistoryLimit(std::size_t{1} << 20);
        const std::string flashText = FlashText(c.pastTheFirstBlock);
        const std::vector<std::uint8_t> flash = Image(flashText);
        const std::vector<std::uint8_t> eeprom = Image(kEepromText);

        ASSERT_EQ(run.Job().Write("COM1", {&flash, "f.hex", &eeprom, "e.eep"}), TJobResult::Verified);
        ExpectFlashHolds(run.board, flashText);
        EXPECT_EQ(run.board.Eeprom()[3], 0x5A);
        EXPECT_EQ(run.board.Eeprom()[6], 0x7E);
        EXPECT_EQ(run.com1.adapter.CurrentMode(), SimulatedFt232r::Mode::Serial);
        EXPECT_EQ(run.frontEnd.statuses.front(), "FT232R, synchronous bit-bang");
        EXPECT_EQ(run.delay.Calibrated, 0) << "the adapter holds every level: nothing to calibrate";

        EXPECT_EQ(run.Job().VerifyImages("COM1", {&flash, "f.hex", &eeprom, "e.eep"}), TJobResult::Verified);

        std::vector<std::uint8_t> readFlash;
        std::vector<std::uint8_t> readEeprom;
        ASSERT_EQ(run.Job().ReadMemories("COM1", 0, &readFlash, &readEeprom, "out.hex"), TJobResult::FlashRead);
        EXPECT_EQ(readFlash, run.board.Flash());
        EXPECT_EQ(readEeprom, run.board.Eeprom());

        TFuseValues fuses{};
        ASSERT_EQ(run.Job().ReadFuses("COM1", fuses), TJobResult::FusesRead);
        const SimulatedChip& chip = run.board.Chip();
        for (std::size_t byte = 0; byte < chip.fuses.bytes; ++byte)
            EXPECT_EQ(fuses[byte], chip.fuses.factory[byte]) << "fuse byte " << byte;

        EXPECT_TRUE(run.board.Violations().empty());
        EXPECT_EQ(run.com1.adapter.CurrentMode(), SimulatedFt232r::Mode::Serial);
    }
}

// Transfers of 512 bytes, a page of loads takes several; a stop asked for
// after the third transfer of the writing ends the job at the next
// instruction.
TEST(Ft232rJobs, AStopInTheMiddleOfABatchLeavesTheChipBetweenInstructionsAndTheAdapterSerial)
{
    JobClock clock;
    SimulatedBoard board(*FindSimulatedChip("tiny2313"));
    SimulatedFt232r::Settings small;
    small.transferLimit = 512;
    BoardBehindFt232r com1(board, small);
    std::atomic<bool> stop{false};
    std::size_t transfersBeforeWriting = 0;
    AnsweringFrontEnd frontEnd;
    frontEnd.duringStatus = [&](const std::string& text) {
        if (text == "Writing, please wait..." && transfersBeforeWriting == 0)
            transfersBeforeWriting = com1.adapter.Transfers();
    };
    TDelayLoop delay;
    TLoadJob job(TLoadSettings{}, frontEnd, delay);
    job.SetStopFlag(&stop);
    const std::vector<std::uint8_t> image = Image(Records({{0x0000, Counting(32, 1)}}));
    // The stop is asked for once the writing has had three transfers: the
    // adapter's time passes through here after each.
    struct StopAfterTransfers final : platform::TimeSource {
        StopAfterTransfers(JobClock& inner, SimulatedFt232r& adapter, std::size_t& base, std::atomic<bool>& stop)
            : inner(inner), adapter(adapter), base(base), stop(stop)
        {
        }
        std::uint32_t TickCount() override { return inner.TickCount(); }
        void SleepMs(std::uint32_t ms) override { inner.SleepMs(ms); }
        std::uint64_t MonotonicNs() override { return inner.MonotonicNs(); }
        void SleepUntilNs(std::uint64_t deadlineNs) override
        {
            inner.SleepUntilNs(deadlineNs);
            if (base != 0 && adapter.Transfers() >= base + 3) stop = true;
        }
        JobClock& inner;
        SimulatedFt232r& adapter;
        std::size_t& base;
        std::atomic<bool>& stop;
    } stopper(clock, com1.adapter, transfersBeforeWriting, stop);
    platform::SetTimeSource(&stopper);

    EXPECT_EQ(job.LoadImage("COM1", image, "t.hex"), TJobResult::Stopped);
    platform::SetTimeSource(&clock);
    EXPECT_EQ(job.ChipState(), TChipState::PartlyWritten);
    EXPECT_TRUE(board.BetweenInstructions());
    EXPECT_EQ(com1.adapter.CurrentMode(), SimulatedFt232r::Mode::Serial);
    // It stopped inside the page: loads went out, the page write did not.
    const auto& sent = board.Instructions();
    const auto loads = std::count_if(sent.begin(), sent.end(), [](const auto& i) { return i.bytes[0] == 0x40; });
    EXPECT_GT(loads, 0);
    EXPECT_LT(loads, 16);
    EXPECT_TRUE(std::none_of(sent.begin(), sent.end(), [](const auto& i) { return i.bytes[0] == 0x4C; }));
}

} // namespace
