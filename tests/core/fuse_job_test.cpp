// The fuse jobs on the simulated board: a write read back the same, the
// values that would cut the programmer off refused with nothing sent
// wherever each chip keeps those bits, the bits a chip does not use, the
// clock-source question, and the lock bits through a Chip Erase.

#include "answering_front_end.h"
#include "board_as_port.h"
#include "fuse_values.h"
#include "job_clock.h"
#include "load_job.h"
#include "sim/simulated_board.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

using Bytes4 = std::array<std::uint8_t, 4>;

constexpr int kLow = 0;
constexpr int kHigh = 1;
constexpr int kExtended = 2;

const SimulatedChip& Sim(const char* name) { return *FindSimulatedChip(name); }

TFuseValues Request(TFuseTarget target, std::uint8_t value)
{
    TFuseValues request{};
    request[Index(target)] = value;
    return request;
}

// One fuse job on `board` as COM1; every ordinary prompt answered OK.
struct FuseRun {
    explicit FuseRun(SimulatedBoard& board) : com1(board) {}

    TJobResult Write(const TFuseValues& request, bool unsafeAllowed = false)
    {
        return TLoadJob(settings, frontEnd, delay).WriteFuses("COM1", request, unsafeAllowed, read);
    }
    TJobResult Read() { return TLoadJob(settings, frontEnd, delay).ReadFuses("COM1", read); }

    JobClock clock;
    BoardAsPort com1;
    TLoadSettings settings;
    AnsweringFrontEnd frontEnd;
    TDelayLoop delay;
    TFuseValues read{};
};

bool SentAnyWrite(const SimulatedBoard& board)
{
    return std::any_of(board.Instructions().begin(), board.Instructions().end(), [](const auto& instruction) {
        return instruction.bytes[0] == 0xAC && instruction.bytes[1] != 0x53;
    });
}

bool Sent(const SimulatedBoard& board, const Bytes4& bytes)
{
    return std::any_of(board.Instructions().begin(), board.Instructions().end(),
                       [&](const auto& instruction) { return instruction.bytes == bytes; });
}

std::string AllWarnings(const AnsweringFrontEnd& frontEnd)
{
    std::string text;
    for (const std::string& warning : frontEnd.warnings) text += warning + "\n";
    return text;
}

TEST(FuseJob, TheFactoryClockOfAnAtmega328pBecomesEightMegahertzAndReadsBackTheSame)
{
    SimulatedBoard board(Sim("mega328p"));
    FuseRun run(board);
    ASSERT_EQ(run.Read(), TJobResult::FusesRead);
    EXPECT_EQ(run.read[Index(TFuseTarget::Low)], 0x62); // the internal 8 MHz divided by 8
    board.ClearHistory();
    run.frontEnd.prompts.clear();

    ASSERT_EQ(run.Write(Request(TFuseTarget::Low, 0xE2)), TJobResult::Verified) << run.frontEnd.LastStatus();
    EXPECT_EQ(board.Fuse(kLow), 0xE2);
    EXPECT_EQ(board.Fuse(kHigh), 0xD9); // only the byte named
    EXPECT_TRUE(Sent(board, {0xAC, 0xA0, 0x00, 0xE2}));
    EXPECT_FALSE(Sent(board, {0xAC, 0x80, 0x00, 0x00})) << "a fuse write never erases";
    EXPECT_TRUE(board.Violations().empty()) << "the fuse write time was not waited out";
    EXPECT_EQ(run.read[Index(TFuseTarget::Low)], 0xE2);
    EXPECT_EQ(run.frontEnd.prompts.size(), 2u) << "no clock question for an internal oscillator";
}

// Each cut-off bit where this chip keeps it: refused before the port opens
// when the chip was named, right after the signature otherwise; the chip
// answers afterwards as before.
TEST(FuseJob, EveryValueThatCutsTheProgrammerOffIsRefusedWithNothingWritten)
{
    const struct {
        const char* chip;
        TFuseTarget target;
        std::uint8_t value;
        const char* said;
    } cases[] = {
        {"mega328p", TFuseTarget::High, 0x59, "RSTDISBL programmed (bit 7 of the high fuse)"},
        {"mega328p", TFuseTarget::High, 0x99, "DWEN programmed (bit 6 of the high fuse)"},
        {"mega328p", TFuseTarget::High, 0xF9, "SPIEN unprogrammed (bit 5 of the high fuse)"},
        {"tiny85", TFuseTarget::High, 0x5F, "RSTDISBL programmed (bit 7 of the high fuse)"},
        {"tiny85", TFuseTarget::High, 0x9F, "DWEN programmed (bit 6 of the high fuse)"},
        {"tiny2313", TFuseTarget::High, 0xDE, "RSTDISBL programmed (bit 0 of the high fuse)"},
        {"tiny2313", TFuseTarget::High, 0x5F, "DWEN programmed (bit 7 of the high fuse)"},
        {"tiny13", TFuseTarget::High, 0xFE, "RSTDISBL programmed (bit 0 of the high fuse)"},
        {"tiny13", TFuseTarget::High, 0xF7, "DWEN programmed (bit 3 of the high fuse)"},
        {"tiny13", TFuseTarget::Low, 0xEA, "SPIEN unprogrammed (bit 7 of the low fuse)"},
        {"mega8", TFuseTarget::High, 0x59, "RSTDISBL programmed (bit 7 of the high fuse)"},
        {"tiny13", TFuseTarget::Extended, 0xFF, "has no extended fuse"},
        {"mega8", TFuseTarget::Extended, 0xFF, "has no extended fuse"},
    };
    for (const auto& c : cases) {
        for (const bool named : {true, false}) {
            SCOPED_TRACE(std::string(c.chip) + ": " + c.said + (named ? ", chip named" : ", chip found"));
            SimulatedBoard board(Sim(c.chip));
            FuseRun run(board);
            if (named) run.settings.ExpectedChip = FindChipByPart(c.chip);
            EXPECT_EQ(run.Write(Request(c.target, c.value)), TJobResult::Refused);
            EXPECT_NE(AllWarnings(run.frontEnd).find(c.said), std::string::npos) << AllWarnings(run.frontEnd);
            EXPECT_FALSE(SentAnyWrite(board));
            if (named) {
                EXPECT_TRUE(board.Instructions().empty());
                EXPECT_TRUE(run.frontEnd.prompts.empty());
            }
            EXPECT_TRUE(run.frontEnd.unsafePrompts.empty());
            EXPECT_EQ(board.Fuse(kLow), Sim(c.chip).fuses.factory[kLow]);
            EXPECT_EQ(board.Fuse(kHigh), Sim(c.chip).fuses.factory[kHigh]);
            EXPECT_EQ(run.Read(), TJobResult::FusesRead) << "the chip still answers";
        }
    }
}

TEST(FuseJob, OnlyAConfirmedUnsafeWriteGetsThroughAndNeverForSpien)
{
    SimulatedBoard board(Sim("tiny85"));
    FuseRun run(board);
    EXPECT_EQ(run.Write(Request(TFuseTarget::High, 0x5F), true), TJobResult::Cancelled);
    ASSERT_EQ(run.frontEnd.unsafePrompts.size(), 1u);
    EXPECT_NE(run.frontEnd.unsafePrompts[0].find("RSTDISBL"), std::string::npos);
    EXPECT_FALSE(SentAnyWrite(board));

    run.frontEnd.answerUnsafe = true;
    EXPECT_EQ(run.Write(Request(TFuseTarget::High, 0xFF), true), TJobResult::Refused) << "SPIEN unprogrammed";
    EXPECT_FALSE(SentAnyWrite(board));

    ASSERT_EQ(run.Write(Request(TFuseTarget::High, 0x5F), true), TJobResult::Verified);
    EXPECT_EQ(board.Fuse(kHigh), 0x5F);
    ASSERT_EQ(board.Violations().size(), 1u);
    EXPECT_EQ(board.Violations()[0].kind, SimulatedBoard::Violation::Kind::CutOff);
}

// The ATmega328P's extended fuse uses bits 2-0; the others read 1.
TEST(FuseJob, OnlyTheBitsTheChipUsesAreComparedAndADifferenceIsExplained)
{
    SimulatedBoard board(Sim("mega328p"));
    FuseRun run(board);
    ASSERT_EQ(run.Write(Request(TFuseTarget::Extended, 0x05)), TJobResult::Verified) << run.frontEnd.LastStatus();
    EXPECT_EQ(board.Fuse(kExtended), 0xFD);
    EXPECT_EQ(run.read[Index(TFuseTarget::Extended)], 0xFD);
    const auto& statuses = run.frontEnd.statuses;
    EXPECT_TRUE(std::any_of(statuses.begin(), statuses.end(), [](const std::string& text) {
        return text.find("bits 7-3 are not used by the ATmega328P and read as 1") != std::string::npos;
    }));

    // A used bit that did not take is a difference: lock bits only a
    // Chip Erase clears.
    ASSERT_EQ(run.Write(Request(TFuseTarget::Lock, 0xFC)), TJobResult::Verified);
    EXPECT_EQ(run.Write(Request(TFuseTarget::Lock, 0xFF)), TJobResult::Differences);
    EXPECT_EQ(run.frontEnd.LastStatus(), "The lock byte reads 0xFC, not 0xFF: only a Chip Erase clears lock bits");
    EXPECT_EQ(run.Write(Request(TFuseTarget::Low, 0xE2)), TJobResult::Differences);
    EXPECT_EQ(board.Fuse(kLow), 0x62);
    EXPECT_EQ(run.frontEnd.LastStatus(), "The low fuse reads 0x62, not 0xE2: the lock bits lock the fuses too, until a "
                                         "Chip Erase");
}

// Such a chip answers nobody until the board gets its crystal: the question
// takes a typed yes, never the standing yes of the jumper prompts.
TEST(FuseJob, AClockFromOutsideTheChipIsNamedAndAskedAbout)
{
    for (const bool answersEveryPrompt : {false, true}) {
        SCOPED_TRACE(answersEveryPrompt ? "--yes" : "asked");
        SimulatedBoard board(Sim("mega328p"));
        FuseRun run(board);
        run.frontEnd.answersEveryPrompt = answersEveryPrompt;
        EXPECT_EQ(run.Write(Request(TFuseTarget::Low, 0xFF)), TJobResult::Cancelled);
        EXPECT_EQ(run.frontEnd.unsafePrompts, std::vector<std::string>{"Write the low fuse 0xFF, clocking the chip from "
                                                                       "a low-power crystal oscillator? Without it "
                                                                       "the chip answers nobody."});
        EXPECT_EQ(board.Fuse(kLow), 0x62);
        EXPECT_FALSE(SentAnyWrite(board));
    }
}

// Chip Erase clears the lock bits, and the EEPROM unless EESAVE is programmed.
TEST(FuseJob, EesaveKeepsTheEepromThroughAnEraseThatClearsTheLock)
{
    for (const bool eesave : {true, false}) {
        SCOPED_TRACE(eesave ? "EESAVE programmed" : "EESAVE unprogrammed");
        SimulatedBoard board(Sim("tiny85"));
        board.MutableEeprom()[5] = 0x42;
        FuseRun run(board);
        TFuseValues request = Request(TFuseTarget::High, eesave ? 0xD7 : 0xDF);
        request[Index(TFuseTarget::Lock)] = 0xFC;
        ASSERT_EQ(run.Write(request), TJobResult::Verified) << run.frontEnd.LastStatus();
        EXPECT_TRUE(board.IsLocked());
        ASSERT_EQ(TLoadJob(run.settings, run.frontEnd, run.delay).Erase("COM1"), TJobResult::Erased);
        EXPECT_EQ(board.Eeprom()[5], eesave ? 0x42 : 0xFF);
        EXPECT_EQ(board.Lock(), 0xFF);
        EXPECT_FALSE(board.IsLocked());
        EXPECT_EQ(board.Fuse(kHigh), eesave ? 0xD7 : 0xDF) << "the erase keeps the fuses";
    }
}

// The AT90S chips write their two lock bits in their own format and cannot
// read them back; their fuses are refused by name.
TEST(FuseJob, AnAt90sTakesItsLockBitsInItsOwnFormat)
{
    SimulatedBoard board(Sim("90s2313"));
    FuseRun run(board);
    EXPECT_EQ(run.Write(Request(TFuseTarget::Low, 0xFF)), TJobResult::Refused);
    EXPECT_NE(AllWarnings(run.frontEnd).find("of the AT90S2313 this program writes the lock byte alone, not its low fuse"), std::string::npos);
    EXPECT_FALSE(SentAnyWrite(board));

    ASSERT_EQ(run.Write(Request(TFuseTarget::Lock, 0xFE)), TJobResult::Verified); // lock bit 1 alone: mode 2
    EXPECT_TRUE(Sent(board, {0xAC, 0xFD, 0x00, 0x00}));
    EXPECT_EQ(board.Lock(), 0xFE);
    EXPECT_EQ(run.frontEnd.LastStatus(), "Written; what could be read back matches");
    ASSERT_EQ(run.Write(Request(TFuseTarget::Lock, 0xFC)), TJobResult::Verified);
    EXPECT_TRUE(Sent(board, {0xAC, 0xF9, 0x00, 0x00}));
    EXPECT_TRUE(board.IsLocked());
}

// 0x63 on an ATmega328P clocks it from the 128 kHz oscillator divided by
// 8: 16 kHz, whose two cycles last 125 us, longer than the default hold.
// That is one more question than 0xE2 (8 MHz) asks; a standing yes answers
// it only when the hold given is longer than 125 us already.
TEST(FuseJob, AClockTooSlowForTheDefaultHoldIsNamedWithTheHoldItNeeds)
{
    const std::string question = "Write the low fuse 0x63, clocking the chip at 16 kHz, the internal 128 kHz oscillator "
                                 "divided by 8? From then on it answers only at a hold longer than 125 us per level "
                                 "(--hold-us 126 or more).";
    std::size_t fastPrompts = 0;
    {
        SimulatedBoard board(Sim("mega328p"));
        FuseRun run(board);
        ASSERT_EQ(run.Write(Request(TFuseTarget::Low, 0xE2)), TJobResult::Verified);
        fastPrompts = run.frontEnd.prompts.size();
    }
    const struct {
        bool answersEveryPrompt;
        std::uint32_t holdNs;
        bool cancel;
        TJobResult result;
    } cases[] = {
        {false, kDefaultPhaseNs, false, TJobResult::Verified}, // the operator answers it
        {false, kDefaultPhaseNs, true, TJobResult::Cancelled},
        {true, kDefaultPhaseNs, false, TJobResult::Refused}, // --yes alone
        {true, 125000, false, TJobResult::Refused},          // a hold of two cycles exactly is too short
        {true, 126000, false, TJobResult::Verified},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.holdNs) + (c.answersEveryPrompt ? " ns, --yes" : " ns") + (c.cancel ? ", cancel" : ""));
        SimulatedBoard board(Sim("mega328p"));
        FuseRun run(board);
        run.frontEnd.answersEveryPrompt = c.answersEveryPrompt;
        run.settings.PhaseNs = c.holdNs;
        run.frontEnd.answerUnsafe = !c.cancel;
        EXPECT_EQ(run.Write(Request(TFuseTarget::Low, 0x63)), c.result);
        const bool written = c.result == TJobResult::Verified;
        EXPECT_EQ(board.Fuse(kLow), written ? 0x63 : 0x62);
        EXPECT_EQ(SentAnyWrite(board), written);
        EXPECT_EQ(run.frontEnd.prompts.size(), fastPrompts) << "the jumper prompts alone";
        if (c.result == TJobResult::Refused) {
            EXPECT_TRUE(run.frontEnd.unsafePrompts.empty());
            EXPECT_NE(AllWarnings(run.frontEnd).find("16 kHz, the internal 128 kHz oscillator divided by 8, and from "
                                                     "then on the chip answers only at a hold longer than 125 us per "
                                                     "level (--hold-us 126 or more)"),
                      std::string::npos)
                << AllWarnings(run.frontEnd);
        } else if (c.answersEveryPrompt) {
            EXPECT_TRUE(run.frontEnd.unsafePrompts.empty()) << "the hold given answers it";
        } else {
            EXPECT_EQ(run.frontEnd.unsafePrompts, std::vector<std::string>{question});
        }
    }
}

// A chip that runs that slowly already is asked nothing more: the operator
// reaches it at such a hold, or could not have read its fuses.
TEST(FuseJob, NoSlowClockQuestionWhenTheChipIsThatSlowAlready)
{
    SimulatedBoard board(Sim("mega328p"));
    board.SetFuse(kLow, 0x63);
    FuseRun run(board);
    run.settings.PhaseNs = 126000;
    ASSERT_EQ(run.Write(Request(TFuseTarget::Low, 0x23)), TJobResult::Verified); // CKOUT as well
    EXPECT_EQ(run.frontEnd.prompts.size(), 2u);
    EXPECT_EQ(board.Fuse(kLow), 0x23);
}

// The AT90USB82 answers 1E 93 82 as the ATA6285 and ATA6289 do: its fuses
// are written only as the part named, and its own cut-off bits (RSTDISBL,
// spelt RSTDSBL, in high bit 6, DWEN in bit 7; AT90USB82.atdf) are refused.
TEST(FuseJob, TheFusesOfASharedSignatureAreWrittenOnlyForThePartNamed)
{
    SimulatedBoard board(Sim("usb82"));
    FuseRun unnamed(board);
    EXPECT_EQ(unnamed.Write(Request(TFuseTarget::Low, 0xDE)), TJobResult::UnknownChip);
    EXPECT_NE(AllWarnings(unnamed.frontEnd).find("the AT90USB82, the ATA6285 or the ATA6289"), std::string::npos)
        << AllWarnings(unnamed.frontEnd);
    EXPECT_FALSE(SentAnyWrite(board));

    const struct {
        std::uint8_t high;
        const char* said;
    } cutOffs[] = {{0x59, "DWEN programmed (bit 7 of the high fuse)"}, {0x99, "RSTDSBL programmed (bit 6 of the high fuse)"}};
    for (const auto& c : cutOffs) {
        SCOPED_TRACE(c.said);
        FuseRun named(board);
        named.settings.ExpectedChip = FindChipByPart("at90usb82");
        EXPECT_EQ(named.Write(Request(TFuseTarget::High, c.high)), TJobResult::Refused);
        EXPECT_NE(AllWarnings(named.frontEnd).find(c.said), std::string::npos) << AllWarnings(named.frontEnd);
        EXPECT_FALSE(SentAnyWrite(board));
    }
    FuseRun named(board);
    named.settings.ExpectedChip = FindChipByPart("at90usb82");
    ASSERT_EQ(named.Write(Request(TFuseTarget::Extended, 0xF7)), TJobResult::Verified) << named.frontEnd.LastStatus();
    EXPECT_EQ(board.Fuse(kExtended), 0xF7);
    EXPECT_TRUE(Sent(board, {0xAC, 0xA4, 0x00, 0xF7}));
}

// The ATtiny12 reads its lock bits back in bits 2-1 (1006D, Table 25): the
// lock byte 0xFD programs lock bit 1 alone, sent as 0xAC, 1111 1 LB2 LB1 1.
TEST(FuseJob, TheLockByteOfAnAttiny12IsItsOwnReadBackLayout)
{
    SimulatedBoard board(Sim("tiny12"));
    FuseRun run(board);
    ASSERT_EQ(run.Write(Request(TFuseTarget::Lock, 0xFD)), TJobResult::Verified) << run.frontEnd.LastStatus();
    EXPECT_TRUE(Sent(board, {0xAC, 0xFD, 0x00, 0x00}));
    EXPECT_EQ(board.Lock(), 0xFE) << "lock bit 1 alone";
    EXPECT_EQ(run.read[Index(TFuseTarget::Lock)], 0xFD);
    EXPECT_EQ(ProgrammedBitNames(*FindChipByPart("t12"), TFuseTarget::Lock, 0xFD), "LB1");
    EXPECT_EQ(run.Write(Request(TFuseTarget::Lock, 0xFF)), TJobResult::Differences);
    EXPECT_EQ(run.frontEnd.LastStatus(), "The lock byte reads 0xFD, not 0xFF: only a Chip Erase clears lock bits");
}

// The ATtiny22's one writable fuse, RCEN: unprogrammed, the chip runs on an
// external clock, which is asked about; written with Write RCEN Bit.
TEST(FuseJob, TheAttiny22sRcenIsWrittenAloneAndAskedAbout)
{
    SimulatedBoard board(Sim("tiny22"));
    FuseRun run(board);
    EXPECT_EQ(run.Write(Request(TFuseTarget::Low, 0xDF)), TJobResult::Cancelled);
    EXPECT_EQ(run.frontEnd.unsafePrompts.back(),
              "Write the low fuse 0xDF, clocking the chip from an external clock? Without it the chip answers nobody.");
    EXPECT_FALSE(SentAnyWrite(board));
    run.frontEnd.answerUnsafe = true;
    ASSERT_EQ(run.Write(Request(TFuseTarget::Low, 0xDF)), TJobResult::Verified) << run.frontEnd.LastStatus();
    EXPECT_TRUE(Sent(board, {0xAC, 0xBF, 0x00, 0x00}));
    EXPECT_EQ(board.Fuse(kLow), 0xDF);
    EXPECT_EQ(run.read[Index(TFuseTarget::Low)], 0xDF);
    EXPECT_EQ(run.Write(Request(TFuseTarget::Low, 0xFF)), TJobResult::Refused) << "SPIEN unprogrammed";
}

// The board's figures come from the datasheets, the program's from
// avr-libc's headers: a wrong figure on either side fails here.
TEST(FuseJob, TheBoardsFuseFiguresAgreeWithTheChipTable)
{
    for (const SimulatedChip& sim : SimulatedChips()) {
        SCOPED_TRACE(sim.name);
        const TAvrChip* chip = FindChipByPart(sim.name);
        ASSERT_NE(chip, nullptr);
        if (sim.fuses.bytes == 0) {
            EXPECT_TRUE(IsAt90sChip(*chip));
            continue;
        }
        EXPECT_EQ(sim.fuses.bytes, chip->Fuses.Size);
        for (std::size_t byte = 0; byte < sim.fuses.bytes; ++byte) {
            const auto target = static_cast<TFuseTarget>(byte);
            EXPECT_EQ(sim.fuses.factory[byte], chip->FuseDefaults[byte]) << FuseTargetName(target);
            EXPECT_EQ(sim.fuses.used[byte], UsedBits(*chip, target)) << FuseTargetName(target);
        }
        // The board keeps lock bits 1 and 2 in bits 0 and 1 whatever the
        // chip's own layout; the program uses the chip's.
        const std::uint8_t lockUsed = UsedBits(*chip, TFuseTarget::Lock);
        if (chip->Format == TFuseFormat::Standard) {
            EXPECT_EQ(sim.fuses.lockUsed, lockUsed);
            EXPECT_EQ(sim.fuses.format, FuseInstructions::Standard);
        } else {
            EXPECT_EQ(sim.fuses.lockUsed, 0x03);
            EXPECT_EQ(lockUsed, LockBitPlaces(*chip).Lb1 | LockBitPlaces(*chip).Lb2);
            EXPECT_EQ(sim.fuses.format == FuseInstructions::Tiny22, chip->Format == TFuseFormat::Tiny22);
        }
        EXPECT_EQ(sim.fuses.writeWaitNs, std::uint64_t{chip->Fuses.WriteWaitUs} * 1000);
    }
}

TEST(FuseValues, ClockSourcesOutsideTheChipAreNamed)
{
    const struct {
        const char* chip;
        std::uint8_t low;
        const char* source; // "" for an internal oscillator
    } cases[] = {
        {"m328p", 0x62, ""},
        {"m328p", 0xE3, ""},
        {"m328p", 0xE0, "an external clock"},
        {"m328p", 0xF7, "a full-swing crystal oscillator"},
        {"m328p", 0xFF, "a low-power crystal oscillator"},
        {"m8", 0xE1, ""},
        {"m8", 0xE4, ""},
        {"m8", 0xEF, "a crystal or ceramic resonator"},
        {"m8", 0xE5, "an external RC oscillator"},
        {"t85", 0xE2, ""},
        {"t85", 0xE1, ""}, // the PLL
        {"t85", 0xE6, "a low-frequency crystal"},
        {"t2313", 0x64, ""},
        {"t2313", 0xE6, ""},
        {"t2313", 0xEF, "a crystal or ceramic resonator"},
        {"t13", 0x6A, ""},
        {"t13", 0x68, "an external clock"},
        {"m2560", 0x60, "an external clock"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.chip) + " " + FuseHex(c.low));
        EXPECT_EQ(ExternalClockSource(*FindChipByPart(c.chip), c.low), c.source);
    }
}

TEST(FuseValues, TheReportNamesProgrammedBitsAndMarksChangedBytes)
{
    const TAvrChip& chip = *FindChipByPart("m328p");
    TFuseValues read{};
    read[Index(TFuseTarget::Low)] = 0xE2;
    read[Index(TFuseTarget::High)] = 0xD9;
    read[Index(TFuseTarget::Extended)] = 0xFF;
    read[Index(TFuseTarget::Lock)] = 0xF3; // BLB01 and BLB02 programmed
    EXPECT_EQ(FuseReportText(chip, read),
              "low fuse      0xE2  * differs from the factory's 0x62  programmed: CKSEL0 CKSEL2 CKSEL3 SUT0\n"
              "high fuse     0xD9  factory  programmed: BOOTSZ0 BOOTSZ1 SPIEN\n"
              "extended fuse 0xFF  factory  (nothing programmed)\n"
              "lock byte     0xF3  * differs from the factory's 0xFF  programmed: BLB01 BLB02\n");
}

} // namespace
