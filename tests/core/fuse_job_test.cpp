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

TEST(FuseJob, AClockFromOutsideTheChipIsNamedAndAskedAbout)
{
    SimulatedBoard board(Sim("mega328p"));
    FuseRun run(board);
    run.frontEnd.cancelAt = "Write the low fuse 0xFF, clocking the chip from a low-power crystal oscillator?";
    EXPECT_EQ(run.Write(Request(TFuseTarget::Low, 0xFF)), TJobResult::Cancelled);
    EXPECT_EQ(run.frontEnd.prompts.back(), run.frontEnd.cancelAt);
    EXPECT_EQ(board.Fuse(kLow), 0x62);
    EXPECT_FALSE(SentAnyWrite(board));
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
        EXPECT_EQ(sim.fuses.lockUsed, UsedBits(*chip, TFuseTarget::Lock));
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
