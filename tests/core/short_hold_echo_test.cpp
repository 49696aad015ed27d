// Below the default hold nothing but the chip's own answers catches a bit
// misheard on the cable: every echo counts, byte 3's of a write too, an
// EEPROM written there is watched whole, and a difference is checked at
// the default before the hold is blamed for it.

#include "answering_front_end.h"
#include "flipping_port.h"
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

const std::string kVerifyOk = "Verify ok, programming successfull!";

std::vector<std::uint8_t> Image(const std::string& text) { return {text.begin(), text.end()}; }

bool Contains(const std::vector<std::string>& texts, const std::string& part)
{
    return std::any_of(texts.begin(), texts.end(),
                       [&](const std::string& text) { return text.find(part) != std::string::npos; });
}

// A write of the flash and the EEPROM on an ATmega328P at `settings`,
// through `faulty` when given (else the board as it is).
struct WriteRun {
    explicit WriteRun(SimulatedBoard& board) : board(board) {}

    TJobResult Write(const std::optional<std::pair<FlippingPort::Line, std::size_t>>& fault = std::nullopt)
    {
        SetPortOpener([&](const std::string&, std::string*) -> std::unique_ptr<platform::SerialPort> {
            if (!fault) return board.Connect();
            return std::make_unique<FlippingPort>(board.Connect(), fault->first, fault->second);
        });
        const TJobResult result =
            TLoadJob(settings, frontEnd, delay).Write("COM1", {&flash, "f.hex", &eeprom, "e.hex"});
        SetPortOpener({});
        return result;
    }
    bool Said(const std::string& text) const
    {
        return std::find(frontEnd.statuses.begin(), frontEnd.statuses.end(), text) != frontEnd.statuses.end();
    }

    SimulatedBoard& board;
    JobClock clock;
    TLoadSettings settings;
    AnsweringFrontEnd frontEnd;
    TDelayLoop delay;
    std::vector<std::uint8_t> flash = Image(Records({{0x0000, Counting(64, 3)}}));
    std::vector<std::uint8_t> eeprom = Image(Records({{0x0000, Counting(8, 0x30)}}));
};

// The index of the first instruction with first byte `opcode` that a
// clean write sends.
std::size_t FirstInstruction(std::uint8_t opcode, std::uint32_t phaseNs)
{
    SimulatedBoard board(*FindSimulatedChip("mega328p"));
    WriteRun clean(board);
    clean.settings.PhaseNs = phaseNs;
    EXPECT_EQ(clean.Write(), TJobResult::Verified);
    const auto& sent = board.Instructions();
    const auto found = std::find_if(sent.begin(), sent.end(), [&](const auto& i) { return i.bytes[0] == opcode; });
    EXPECT_NE(found, sent.end());
    return static_cast<std::size_t>(found - sent.begin());
}

// One wrong bit at 10 us, in an echo or in what the chip hears: the job
// fails as a hold too short, names it, and never says ok of what it hit.
TEST(ShortHoldEcho, OneWrongBitAtAShortHoldNeverEndsOk)
{
    constexpr std::uint32_t kHoldNs = 10000;
    const struct {
        const char* what;
        std::uint8_t opcode;
        FlippingPort::Line line;
        std::size_t bit; // within the instruction, 0 the first clocked
        bool inEeprom;
    } cases[] = {
        {"Load Program Memory Page, echo of byte 2", 0x40, FlippingPort::Line::Cts, 16, false},
        {"Load Program Memory Page, echo of byte 3", 0x40, FlippingPort::Line::Cts, 31, false},
        {"Write Program Memory Page, echo of byte 3", 0x4C, FlippingPort::Line::Cts, 27, false},
        {"Write EEPROM Memory, echo of byte 3", 0xC0, FlippingPort::Line::Cts, 25, true},
        {"Write EEPROM Memory, address bit 7 misheard", 0xC0, FlippingPort::Line::Dtr, 16, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::size_t instruction = FirstInstruction(c.opcode, kHoldNs);
        SimulatedBoard board(*FindSimulatedChip("mega328p"));
        WriteRun run(board);
        run.settings.PhaseNs = kHoldNs;
        EXPECT_EQ(run.Write(std::make_pair(c.line, 32 * instruction + c.bit)), TJobResult::HoldTooShort);
        EXPECT_TRUE(Contains(run.frontEnd.warnings, "failed at a hold of 10 us per level"));
        EXPECT_FALSE(run.Said("EEPROM verify ok"));
        if (!c.inEeprom) {
            EXPECT_FALSE(run.Said(kVerifyOk));
        }
    }
}

// A byte the EEPROM image does not name, changed while the EEPROM was
// written at a short hold, fails the writing though every named byte
// verifies.
TEST(ShortHoldEcho, AnEepromByteOutsideTheImageThatChangedFailsTheWriting)
{
    SimulatedBoard board(*FindSimulatedChip("mega328p"));
    WriteRun run(board);
    run.settings.PhaseNs = 10000;
    run.frontEnd.duringStatus = [&](const std::string& text) {
        if (text == "Writing EEPROM, please wait...") board.MutableEeprom()[0x80] = 0x00;
    };
    EXPECT_EQ(run.Write(), TJobResult::HoldTooShort);
    EXPECT_TRUE(Contains(run.frontEnd.statuses, "EEPROM byte 0x0080, which the file does not name, changed from FF to 00"));
    EXPECT_FALSE(run.Said("EEPROM verify ok"));
}

// A stuck bit differs at the short hold and at the default alike: the
// difference is the chip's, and the hold is not blamed.
TEST(ShortHoldEcho, ARealDifferenceAtAShortHoldIsNotBlamedOnTheHold)
{
    SimulatedBoard board(*FindSimulatedChip("mega328p"));
    board.SetStuckBit(3, 0); // byte 3 of the image is 0x06: bit 0 should be 0
    WriteRun run(board);
    run.settings.PhaseNs = 10000;
    EXPECT_EQ(run.Write(), TJobResult::Differences);
    EXPECT_TRUE(run.frontEnd.warnings.empty());
    EXPECT_TRUE(run.Said("The differences are there at the default hold too: they are in the chip."));
    EXPECT_EQ(ChipErases(board), 1u);
}

// COM1 is `board` behind a cable that misreads one bit of the first flash
// read's answer, once: the verification's, as the programming reads none.
void ConnectMisreadingTheFirstFlashRead(SimulatedBoard& board, bool& misread)
{
    SetPortOpener([&](const std::string&, std::string*) -> std::unique_ptr<platform::SerialPort> {
        return std::make_unique<MisreadingPort>(board.Connect(), MisreadingPort::Target{0x20, 0x00, 0x00, 0, 5}, misread);
    });
}

// The verification at the measured hold misreads one bit; at the default
// the chip reads right: the hold misread, and the whole Load goes again
// at the default.
TEST(ShortHoldEcho, AMisreadAtTheMeasuredHoldWritesEverythingAgainAtTheDefault)
{
    const std::string text = Records({{0x0000, Counting(64, 3)}});
    SimulatedBoard board(*FindSimulatedChip("mega328p"));
    JobClock clock;
    bool misread = false;
    ConnectMisreadingTheFirstFlashRead(board, misread);
    TLoadSettings settings;
    settings.MeasureHold = true;
    AnsweringFrontEnd frontEnd;
    TDelayLoop delay;
    EXPECT_EQ(TLoadJob(settings, frontEnd, delay).LoadImage("COM1", Image(text), "t.hex"), TJobResult::Verified);
    SetPortOpener({});
    EXPECT_TRUE(misread);
    EXPECT_TRUE(Contains(frontEnd.statuses, "the short hold misread it"));
    EXPECT_TRUE(Contains(frontEnd.statuses, "writing everything again at 100 us"));
    EXPECT_EQ(ChipErases(board), 2u);
    ExpectFlashHolds(board, text);
}

// A verification misread at a short hold the operator gave: the flash
// was written whole, and the verdict says so, not that it is erased.
TEST(ShortHoldEcho, AMisreadVerificationAtAShortHoldSaysTheFlashIsWrittenNotVerified)
{
    const std::string text = Records({{0x0000, Counting(64, 3)}});
    TLoadSettings settings;
    settings.PhaseNs = 20000;
    SimulatedBoard board(*FindSimulatedChip("mega328p"));
    JobClock clock;
    bool misread = false;
    ConnectMisreadingTheFirstFlashRead(board, misread);
    AnsweringFrontEnd frontEnd;
    TDelayLoop delay;
    EXPECT_EQ(TLoadJob(settings, frontEnd, delay).LoadImage("COM1", Image(text), "t.hex"), TJobResult::HoldTooShort);
    SetPortOpener({});
    EXPECT_TRUE(misread);
    EXPECT_TRUE(Contains(frontEnd.statuses, "the short hold misread it"));
    EXPECT_TRUE(Contains(frontEnd.warnings, "The chip's flash is written whole but not verified."));
    EXPECT_FALSE(Contains(frontEnd.warnings, "erased"));
    ExpectFlashHolds(board, text);
}

// The EEPROM read at a short hold is read twice, as the flash is; a second
// reading that differs fails the read.
TEST(ShortHoldEcho, AnEepromReadAtAShortHoldIsReadTwiceAndMustAgree)
{
    for (const bool misread : {false, true}) {
        SCOPED_TRACE(misread);
        SimulatedBoard board(*FindSimulatedChip("tiny2313"));
        const std::size_t eepromBytes = board.Eeprom().size();
        // 224 readings find the chip, then the first reading of the EEPROM.
        const std::size_t inSecondReading = 224 + 32 * eepromBytes + 32 * 5 + 27;
        JobClock clock;
        SetPortOpener([&](const std::string&, std::string*) -> std::unique_ptr<platform::SerialPort> {
            return std::make_unique<FlippingPort>(board.Connect(), FlippingPort::Line::Cts,
                                                  misread ? inSecondReading : ~std::size_t{0});
        });
        TLoadSettings settings;
        settings.PhaseNs = 5000;
        AnsweringFrontEnd frontEnd;
        TDelayLoop delay;
        std::vector<std::uint8_t> eeprom;
        const TJobResult result = TLoadJob(settings, frontEnd, delay).ReadMemories("COM1", 0, nullptr, &eeprom, "e.hex");
        SetPortOpener({});
        const auto reads = std::count_if(board.Instructions().begin(), board.Instructions().end(),
                                         [](const auto& i) { return i.bytes[0] == 0xA0; });
        EXPECT_EQ(static_cast<std::size_t>(reads), 2 * eepromBytes);
        EXPECT_EQ(result, misread ? TJobResult::HoldTooShort : TJobResult::FlashRead);
        EXPECT_EQ(Contains(frontEnd.statuses, "The two readings differ."), misread);
    }
}

} // namespace

// A byte-wise chip: two records of eight words each on an AT90S2313, the
// word with index `word` of the first record written (its high byte, the
// first of its two instructions) without its echo.
struct ByteWiseRun {
    explicit ByteWiseRun(std::uint32_t phaseNs, std::size_t word)
    {
        settings.PhaseNs = phaseNs;
        board.MisEchoNext(0x48, word);
    }

    TJobResult Write()
    {
        SetPortOpener([&](const std::string&, std::string*) { return board.Connect(); });
        const TJobResult result = TLoadJob(settings, frontEnd, delay).Write("COM1", {&flash, "f.hex", nullptr, {}});
        SetPortOpener({});
        return result;
    }
    bool Said(const std::string& text) const
    {
        return std::find(frontEnd.statuses.begin(), frontEnd.statuses.end(), text) != frontEnd.statuses.end();
    }
    // Flash writes that reached the second record's words (8 to 15).
    std::size_t WritesOfTheSecondRecord() const
    {
        return CountSent(board, [](const SimulatedBoard::Instruction& i) {
            return (i.bytes[0] == 0x48 || i.bytes[0] == 0x40) && i.bytes[2] >= 8;
        });
    }

    SimulatedBoard board{*FindSimulatedChip("90s2313")};
    JobClock clock;
    TLoadSettings settings;
    AnsweringFrontEnd frontEnd;
    TDelayLoop delay;
    std::vector<std::uint8_t> flash = Image(Records({{0x0000, Counting(16, 3)}, {0x0010, Counting(16, 0x40)}}));
};

// Word 7 of 8 at a short hold: the writing stops at that record and the
// hold is blamed; the chip is never said to differ from the file.
TEST(ShortHoldEcho, AByteWiseWriteNotEchoedLateInARecordStopsTheWritingAndBlamesTheHold)
{
    ByteWiseRun run(10000, 6);
    EXPECT_EQ(run.Write(), TJobResult::HoldTooShort);
    EXPECT_TRUE(run.Said("Line 1: Communication error"));
    EXPECT_EQ(run.WritesOfTheSecondRecord(), 0u);
    EXPECT_TRUE(Contains(run.frontEnd.warnings, "The writing failed at a hold of 10 us per level"));
    EXPECT_FALSE(run.Said("There were differences, programming failed"));
    EXPECT_FALSE(Contains(run.frontEnd.statuses, "they are in the chip"));
    EXPECT_FALSE(run.Said(kVerifyOk));
}

// At exactly the default hold a write not echoed is reported, the
// writing goes on to the end, and the verification lists what differs:
// the word's low byte, held back after its high byte was not taken.
TEST(ShortHoldEcho, AtExactlyTheDefaultHoldAWriteNotEchoedIsReportedAndTheWritingGoesOn)
{
    ByteWiseRun run(kDefaultPhaseNs, 1);
    EXPECT_EQ(run.Write(), TJobResult::Differences);
    EXPECT_TRUE(run.Said("Line 1: Communication error"));
    EXPECT_EQ(run.WritesOfTheSecondRecord(), 16u);
    EXPECT_TRUE(run.Said("Difference at word address 1: In chip: ff06, should be: 506"));
    EXPECT_TRUE(run.Said("There were differences, programming failed"));
    EXPECT_TRUE(run.frontEnd.warnings.empty());
}
