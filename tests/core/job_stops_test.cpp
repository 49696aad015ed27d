// A stop (a signal) at each step of a write ends the job between two
// instructions, and the job says what the chip holds: a stop during the
// signature's reads is a stop, never an unknown chip; a stop just after a
// trial of the measured hold that the chip misheard says a fuse or the
// EEPROM may have changed.

#include "answering_front_end.h"
#include "job_clock.h"
#include "job_images.h"
#include "load_job.h"
#include "port_opener.h"
#include "sent_instructions.h"
#include "sim/simulated_board.h"
#include "stopping_port.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>

namespace {

using Bytes = StoppingPort::Bytes;

TEST(JobStops, AStopAtEachStepOfAWriteNamesWhatTheChipHolds)
{
    const TSignature tiny2313 = {0x1E, 0x91, 0x0A};
    int signatureReads = 0;
    const struct {
        const char* step;
        bool measureHold;
        StoppingPort::Watch stopAfter;
        TChipState state;
    } cases[] = {
        {"the first reading of the signature", false,
         [&](const Bytes& sent, const Bytes&) { return sent[0] == 0x30 && sent[2] == 1 && ++signatureReads == 1; },
         TChipState::Untouched},
        {"the second reading of the signature", false,
         [&](const Bytes& sent, const Bytes&) { return sent[0] == 0x30 && sent[2] == 1 && ++signatureReads == 2; },
         TChipState::Untouched},
        {"a trial of the hold the chip misheard", true,
         [&](const Bytes& sent, const Bytes& answer) {
             const bool enableMisheard = sent[0] == 0xAC && sent[1] == 0x53 && answer[2] != 0x53;
             return enableMisheard || (sent[0] == 0x30 && answer[3] != tiny2313[sent[2] & 3]);
         },
         TChipState::TrialMisheard},
        {"the Chip Erase", false, [](const Bytes& sent, const Bytes&) { return sent[0] == 0xAC && sent[1] == 0x80; },
         TChipState::Erased},
        {"the writing", false, [](const Bytes& sent, const Bytes&) { return sent[0] == 0x40; }, TChipState::PartlyWritten},
        {"the verification", false, [](const Bytes& sent, const Bytes&) { return sent[0] == 0x20; }, TChipState::Written},
    };
    const std::string text = Records({{0x0000, Counting(32, 3)}});
    const std::vector<std::uint8_t> image(text.begin(), text.end());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.step);
        signatureReads = 0;
        SimulatedBoard board(*FindSimulatedChip("tiny2313"));
        if (c.measureHold) board.SetLimits({8000, 0}); // the shortest trials fail here
        std::atomic<bool> stop{false};
        SetPortOpener([&](const std::string&, std::string*) -> std::unique_ptr<platform::SerialPort> {
            return std::make_unique<StoppingPort>(board.Connect(), c.stopAfter, stop);
        });
        JobClock clock;
        TLoadSettings settings;
        settings.MeasureHold = c.measureHold;
        AnsweringFrontEnd frontEnd;
        TDelayLoop delay;
        TLoadJob job(settings, frontEnd, delay);
        job.SetStopFlag(&stop);
        EXPECT_EQ(job.LoadImage("COM1", image, "t.hex"), TJobResult::Stopped);
        SetPortOpener({});
        EXPECT_EQ(job.ChipState(), c.state);
        EXPECT_TRUE(frontEnd.warnings.empty()) << frontEnd.warnings.front();
        // A chip that misheard a trial has lost step: only the host's
        // instructions are whole.
        if (c.state != TChipState::TrialMisheard) {
            EXPECT_TRUE(board.BetweenInstructions());
        }
        EXPECT_FALSE(board.IsConnected());
        const bool erased = c.state != TChipState::Untouched && c.state != TChipState::TrialMisheard;
        EXPECT_EQ(ChipErases(board), erased ? 1u : 0u);
    }
}

} // namespace
