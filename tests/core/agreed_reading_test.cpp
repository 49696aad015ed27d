// No write rests on one reading: the signature, each fuse byte, the lock
// byte and the EEPROM that the measured hold keeps are read twice, and one
// bit misread in either reading stops the job with nothing written, while
// a job whose readings agree goes on. A question that depends on a
// reading is asked when either reading would ask it.

#include "answering_front_end.h"
#include "fuse_values.h"
#include "job_clock.h"
#include "job_images.h"
#include "load_job.h"
#include "misreading_port.h"
#include "port_opener.h"
#include "sent_instructions.h"
#include "sim/simulated_board.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

namespace {

using Target = MisreadingPort::Target;

// The instructions whose answers are read: the signature's second byte,
// each fuse byte and the lock byte.
constexpr Target kSignatureByte1{0x30, 0x00, 0x01, 0, 0};
constexpr Target kLowFuse{0x50, 0x00, std::nullopt, 0, 0};
constexpr Target kHighFuse{0x58, 0x08, std::nullopt, 0, 0};
constexpr Target kExtendedFuse{0x50, 0x08, std::nullopt, 0, 0};
constexpr Target kLockByte{0x58, 0x00, std::nullopt, 0, 0};

Target Misread(Target target, std::size_t occurrence, int bit)
{
    target.occurrence = occurrence;
    target.bit = bit;
    return target;
}

TFuseValues Request(TFuseTarget target, std::uint8_t value)
{
    TFuseValues request{};
    request[Index(target)] = value;
    return request;
}

bool IsFuseOrLockWrite(const SimulatedBoard::Instruction& i)
{
    return i.bytes[0] == 0xAC && (i.bytes[1] == 0xA0 || i.bytes[1] == 0xA8 || i.bytes[1] == 0xA4 || i.bytes[1] == 0xE0);
}
bool IsEepromWrite(const SimulatedBoard::Instruction& i) { return i.bytes[0] == 0xC0 || i.bytes[0] == 0xC1; }

bool Contains(const std::vector<std::string>& texts, const std::string& part)
{
    return std::any_of(texts.begin(), texts.end(),
                       [&](const std::string& text) { return text.find(part) != std::string::npos; });
}

// One job on `board` as COM1, through a port that misreads `target` once
// (or nothing, without one).
struct MisreadRun {
    MisreadRun(SimulatedBoard& board, std::optional<Target> target)
    {
        SetPortOpener([&board, target, this](const std::string&, std::string*) -> std::unique_ptr<platform::SerialPort> {
            auto port = board.Connect();
            if (!port || !target) return port;
            return std::make_unique<MisreadingPort>(std::move(port), *target, misread);
        });
    }
    ~MisreadRun() { SetPortOpener({}); }
    MisreadRun(const MisreadRun&) = delete;
    MisreadRun& operator=(const MisreadRun&) = delete;

    TJobResult WriteFuses(const TFuseValues& request)
    {
        return TLoadJob(settings, frontEnd, delay).WriteFuses("COM1", request, false, read);
    }

    JobClock clock;
    TLoadSettings settings;
    AnsweringFrontEnd frontEnd;
    TDelayLoop delay;
    TFuseValues read{};
    bool misread = false;
};

// Every byte the fuse job reads before it writes, misread in its first or
// its second reading, at a bit the value in hand depends on: nothing is
// written, and the warning names the byte. Read alike, the write goes on.
TEST(AgreedReading, AFuseWriteNeedsEveryByteReadTwiceAlike)
{
    const struct {
        const char* what;
        Target target;
        int bit;
        const char* named;
    } cases[] = {
        {"the signature (ATtiny13 read as ATtiny44)", kSignatureByte1, 1, "The signature read differently twice"},
        {"the low fuse", kLowFuse, 1, "The fuses read differently twice (low fuse"},
        {"the high fuse", kHighFuse, 7, "The fuses read differently twice (high fuse"},
        {"the lock byte", kLockByte, 0, "The fuses read differently twice (lock byte"},
    };
    for (const auto& c : cases) {
        for (const std::size_t occurrence : {0u, 1u}) {
            SCOPED_TRACE(std::string(c.what) + (occurrence == 0 ? ", first reading" : ", second reading"));
            SimulatedBoard board(*FindSimulatedChip("tiny13"));
            MisreadRun run(board, Misread(c.target, occurrence, c.bit));
            run.frontEnd.answersEveryPrompt = true;
            // SUT bits only: a value the job writes without a question.
            EXPECT_EQ(run.WriteFuses(Request(TFuseTarget::Low, 0x66)), TJobResult::NoAnswer);
            EXPECT_TRUE(run.misread);
            EXPECT_EQ(CountSent(board, IsFuseOrLockWrite), 0u);
            EXPECT_EQ(board.Fuse(0), 0x6A);
            EXPECT_TRUE(Contains(run.frontEnd.warnings, c.named)) << run.frontEnd.warnings.size();
            EXPECT_TRUE(Contains(run.frontEnd.warnings, "Nothing was written."));
        }
    }
    SimulatedBoard board(*FindSimulatedChip("tiny13"));
    MisreadRun run(board, std::nullopt);
    run.frontEnd.answersEveryPrompt = true;
    ASSERT_EQ(run.WriteFuses(Request(TFuseTarget::Low, 0x66)), TJobResult::Verified) << run.frontEnd.LastStatus();
    EXPECT_EQ(board.Fuse(0), 0x66);
}

// The ATtiny13's second signature byte 0x90 misread as 0x92 names the
// ATtiny44, whose RSTDISBL is the high fuse's bit 7: 0xDE would pass its
// checks and program the ATtiny13's RSTDISBL (bit 0), and the chip would
// be lost. Read twice, the signature stops the job; read alike, the
// ATtiny13's own check refuses the value.
TEST(AgreedReading, AMisreadSignatureNeverLetsACutOffValueThrough)
{
    for (const std::size_t occurrence : {0u, 1u}) {
        SCOPED_TRACE(occurrence == 0 ? "first reading" : "second reading");
        SimulatedBoard board(*FindSimulatedChip("tiny13"));
        MisreadRun run(board, Misread(kSignatureByte1, occurrence, 1));
        run.frontEnd.answersEveryPrompt = true;
        EXPECT_NE(run.WriteFuses(Request(TFuseTarget::High, 0xDE)), TJobResult::Verified);
        EXPECT_TRUE(run.misread);
        EXPECT_EQ(CountSent(board, IsFuseOrLockWrite), 0u);
        EXPECT_EQ(board.Fuse(1), 0xFF);
    }
    SimulatedBoard board(*FindSimulatedChip("tiny13"));
    MisreadRun run(board, std::nullopt);
    run.frontEnd.answersEveryPrompt = true;
    EXPECT_EQ(run.WriteFuses(Request(TFuseTarget::High, 0xDE)), TJobResult::Refused);
    EXPECT_EQ(CountSent(board, IsFuseOrLockWrite), 0u);
}

// On an ATtiny85 at its factory 0x62, 0x60 clocks the chip from outside.
// Misread as 0x60 already, the low fuse would skip the question: it is
// asked when either reading asks it, and answered no nothing is written.
// Answered yes, the readings still differ: nothing is written either.
TEST(AgreedReading, TheExternalClockQuestionIsAskedWhenEitherReadingAsksIt)
{
    for (const bool yes : {false, true}) {
        for (const std::size_t occurrence : {0u, 1u}) {
            SCOPED_TRACE(std::string(yes ? "yes" : "no") + (occurrence == 0 ? ", first reading" : ", second reading"));
            SimulatedBoard board(*FindSimulatedChip("tiny85"));
            MisreadRun run(board, Misread(kLowFuse, occurrence, 1));
            run.frontEnd.answerUnsafe = yes;
            EXPECT_EQ(run.WriteFuses(Request(TFuseTarget::Low, 0x60)), yes ? TJobResult::NoAnswer : TJobResult::Cancelled);
            EXPECT_TRUE(run.misread);
            EXPECT_TRUE(Contains(run.frontEnd.unsafePrompts, "clocking the chip from an external clock?"));
            EXPECT_EQ(CountSent(board, IsFuseOrLockWrite), 0u);
            EXPECT_EQ(board.Fuse(0), 0x62);
        }
    }
}

// Under --yes, 0x44 (the 128 kHz oscillator divided by 8: 16 kHz, too
// slow for the default hold) is refused. A misread of any bit of the low
// fuse in either reading, which might make the chip look that slow
// already, is refused the same: the question is the reading's either way.
TEST(AgreedReading, ASlowClockIsRefusedUnderYesWhateverBitIsMisread)
{
    for (int bit = 0; bit < 8; ++bit) {
        for (const std::size_t occurrence : {0u, 1u}) {
            SCOPED_TRACE("bit " + std::to_string(bit) + (occurrence == 0 ? ", first reading" : ", second reading"));
            SimulatedBoard board(*FindSimulatedChip("tiny85"));
            MisreadRun run(board, Misread(kLowFuse, occurrence, bit));
            run.frontEnd.answersEveryPrompt = true;
            EXPECT_EQ(run.WriteFuses(Request(TFuseTarget::Low, 0x44)), TJobResult::Refused);
            EXPECT_TRUE(run.misread);
            EXPECT_EQ(CountSent(board, IsFuseOrLockWrite), 0u);
            EXPECT_EQ(board.Fuse(0), 0x62);
        }
    }
}

// The extended fuse too: an ATmega328P's, misread in either reading.
TEST(AgreedReading, AnExtendedFuseMisreadOnceWritesNothing)
{
    for (const std::size_t occurrence : {0u, 1u}) {
        SCOPED_TRACE(occurrence == 0 ? "first reading" : "second reading");
        SimulatedBoard board(*FindSimulatedChip("mega328p"));
        MisreadRun run(board, Misread(kExtendedFuse, occurrence, 1));
        EXPECT_EQ(run.WriteFuses(Request(TFuseTarget::Extended, 0xFD)), TJobResult::NoAnswer);
        EXPECT_TRUE(run.misread);
        EXPECT_EQ(CountSent(board, IsFuseOrLockWrite), 0u);
        EXPECT_TRUE(Contains(run.frontEnd.warnings, "(extended fuse 0x"));
    }
}

// With EESAVE programmed the Chip Erase keeps the EEPROM, and a failed
// trial of the measured hold may have changed it: what goes back must be
// what the chip held. One byte misread before the trials stops the job
// before them, nothing erased, the EEPROM as it was.
TEST(AgreedReading, TheEepromTheHoldMayPutBackIsReadTwiceAlike)
{
    const std::string text = Records({{0x0000, Counting(16, 3)}});
    for (const std::size_t occurrence : {0u, 1u}) {
        SCOPED_TRACE(occurrence == 0 ? "first reading" : "second reading");
        SimulatedBoard board(*FindSimulatedChip("tiny85"));
        board.SetFuse(1, 0xD7); // EESAVE programmed
        board.SetLimits({8000, 0}); // the shortest trials fail here
        for (std::size_t i = 0; i < board.Eeprom().size(); ++i)
            board.MutableEeprom()[i] = static_cast<std::uint8_t>(i * 3);
        const std::vector<std::uint8_t> eeprom = board.Eeprom();
        MisreadRun run(board, Target{0xA0, 0x00, 0x05, occurrence, 2});
        run.settings.MeasureHold = true;
        const std::vector<std::uint8_t> image(text.begin(), text.end());
        EXPECT_EQ(TLoadJob(run.settings, run.frontEnd, run.delay).LoadImage("COM1", image, "t.hex"),
                  TJobResult::NoAnswer);
        EXPECT_TRUE(run.misread);
        EXPECT_EQ(board.Eeprom(), eeprom);
        EXPECT_EQ(CountSent(board, IsEepromWrite), 0u);
        EXPECT_EQ(CountSent(board, IsChipErase), 0u);
        EXPECT_TRUE(Contains(run.frontEnd.warnings, "The EEPROM read differently twice (byte 5"));
    }
}

} // namespace
