// The fuse values every row of the chip table refuses or asks about: each
// bit that would cut this programmer off, whichever way its header spells
// it, and each clock that runs outside the chip or too slowly for the
// default hold.

#include "communic.h"
#include "fuse_values.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

bool Contains(const std::vector<std::string>& texts, const std::string& part)
{
    for (const std::string& text : texts)
        if (text.find(part) != std::string::npos) return true;
    return false;
}

bool IsCutOff(TFuseRole role)
{
    return role == TFuseRole::SerialProgramming || role == TFuseRole::ResetDisable || role == TFuseRole::DebugWire;
}

std::string Place(const TFuseBit& bit)
{
    int number = 0;
    while ((bit.Mask >> number & 1) == 0) ++number;
    return "bit " + std::to_string(number) + " of the " + FuseTargetName(static_cast<TFuseTarget>(bit.Byte));
}

// Every row: its factory fuses pass, and each cut-off bit it has, set the
// cutting way in its otherwise factory byte, is refused by its name and
// place; SPIEN unprogrammed always, RSTDISBL and DWEN unless insisted on.
TEST(FuseValues, EveryCutOffBitOfEveryRowIsRefused)
{
    std::size_t refused = 0;
    for (const TAvrChip& chip : AvrChips()) {
        SCOPED_TRACE(chip.Name);
        TFuseValues factory{};
        for (std::size_t byte = 0; byte < chip.Fuses.Size; ++byte) factory[byte] = chip.FuseDefaults[byte];
        const TFuseRefusals none = RefusalsFor(chip, factory);
        EXPECT_TRUE(none.Always.empty() && none.CutOff.empty()) << "the factory's own fuses";
        for (const TFuseBit& bit : chip.FuseBits) {
            const std::string name = bit.Name;
            // A bit that names a cut-off, under any header's spelling, has its meaning.
            if (name == "SPIEN" || name == "RSTDISBL" || name == "RSTDSBL" || name == "DWEN") {
                EXPECT_TRUE(IsCutOff(bit.Role)) << name;
            }
            if (!IsCutOff(bit.Role)) continue;
            SCOPED_TRACE(name);
            TFuseValues request{};
            const std::uint8_t byte = chip.FuseDefaults[static_cast<std::size_t>(bit.Byte)];
            const bool spien = bit.Role == TFuseRole::SerialProgramming;
            request[static_cast<std::size_t>(bit.Byte)] =
                static_cast<std::uint8_t>(spien ? byte | bit.Mask : byte & ~bit.Mask);
            const TFuseRefusals refusals = RefusalsFor(chip, request);
            const std::string said = name + (spien ? " unprogrammed (" : " programmed (") + Place(bit) + ")";
            EXPECT_TRUE(Contains(spien ? refusals.Always : refusals.CutOff, said)) << said;
            ++refused;
        }
    }
    EXPECT_GT(refused, AvrChips().size()) << "SPIEN on every row and more";
}

// Every row whose low fuse selects its clock (CKSELn, SUT_CKSELn,
// CKSEL_SUTn, RCEN) has values that run it from a clock outside the chip,
// and the clock question names them.
TEST(FuseValues, EveryRowWithClockBitsAsksAboutAClockOutsideTheChip)
{
    std::size_t rows = 0;
    for (const TAvrChip& chip : AvrChips()) {
        std::uint8_t clockBits = 0;
        for (const TFuseBit& bit : chip.FuseBits)
            if (bit.Role == TFuseRole::ClockSelect && bit.Byte == TFuseByte::Low) clockBits |= bit.Mask;
        if (clockBits == 0) continue;
        SCOPED_TRACE(chip.Name);
        ++rows;
        bool asked = false;
        for (unsigned value = 0; value < 256; ++value) {
            if ((value & ~clockBits) != (chip.FuseDefaults[0] & ~clockBits)) continue;
            asked = asked || !ExternalClockSource(chip, static_cast<std::uint8_t>(value)).empty();
        }
        EXPECT_TRUE(asked);
    }
    EXPECT_GE(rows, 100u);
}

// What the question says for each kind of clock, from the datasheets'
// clocking tables; the hold is over two cycles of the clock.
TEST(FuseValues, ClocksOutsideTheChipAndTooSlowForTheDefaultHoldAreNamed)
{
    const struct {
        const char* chip;
        std::uint8_t low;
        const char* outside;  // "" for an internal clock
        const char* slow;     // "" when the default hold serves
        std::uint64_t twoCyclesNs;
    } cases[] = {
        {"m328p", 0x63, "", "16 kHz, the internal 128 kHz oscillator divided by 8", 125000},
        {"m328p", 0xE3, "", "", 0},
        {"m328p", 0x62, "", "", 0},
        {"m328p", 0x60, "an external clock", "", 0},
        {"m324a", 0x63, "", "16 kHz, the internal 128 kHz oscillator divided by 8", 125000}, // SUT_CKSEL
        {"m1284", 0x63, "", "16 kHz, the internal 128 kHz oscillator divided by 8", 125000},
        {"m168pb", 0x63, "", "16 kHz, the internal 128 kHz oscillator divided by 8", 125000},
        {"m165a", 0x60, "an external clock", "", 0},
        {"m165a", 0x63, "a clock this program cannot place (CKSEL value 3)", "", 0},
        {"m329p", 0x66, "a low-frequency crystal", "", 0},
        {"m3290pa", 0x6F, "a crystal or ceramic resonator", "", 0},
        {"m256rfr2", 0x60, "an external clock", "", 0}, // CKSEL_SUT
        {"pwm161", 0x60, "an external clock", "", 0},
        {"t85", 0x64, "", "16 kHz, the internal 128 kHz oscillator divided by 8", 125000},
        {"t85", 0xE4, "", "", 0},
        {"t13", 0x6B, "", "16 kHz, the internal 128 kHz oscillator divided by 8", 125000},
        {"t2313", 0x66, "", "16 kHz, the internal 128 kHz oscillator divided by 8", 125000},
        {"t441", 0x60, "an external clock", "", 0},
        {"t441", 0x64, "",
         "4 kHz at the slowest, an internal oscillator this program cannot time, taken for the slowest these chips "
         "have (32 kHz), divided by 8",
         500000},
        {"t1634", 0xE4, "", "", 0},
        {"t828", 0x6D, "a clock this program cannot place (CKSEL value 9)", "", 0},
        {"ata6285", 0x41, "a clock this program cannot place (CKSEL value 0)", "", 0},
        {"t12", 0xF1, "an external clock", "", 0},
        {"t12", 0xF5, "an external RC oscillator", "", 0},
        {"t22", 0xDF, "an external clock", "", 0},
        {"t22", 0xDE, "", "", 0},
        {"m8", 0xE1, "", "", 0},
        {"usb82", 0x60, "an external clock", "", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.chip) + " " + FuseHex(c.low));
        const TAvrChip* chip = FindChipByPart(c.chip);
        ASSERT_NE(chip, nullptr);
        EXPECT_EQ(ExternalClockSource(*chip, c.low), c.outside);
        const std::optional<TSlowClock> slow = SlowClock(*chip, c.low, kDefaultPhaseNs);
        EXPECT_EQ(slow ? slow->Clock : "", c.slow);
        EXPECT_EQ(slow ? slow->TwoCyclesNs : 0, c.twoCyclesNs);
    }
    EXPECT_EQ(HoldUsLongerThan(125000), 126u);
    EXPECT_EQ(HoldUsLongerThan(124999), 125u);
}

// Where the low fuse names the chip's clock, each level of the serial
// clock must last more than two of its cycles (three from 12 MHz); a
// crystal is taken at the lowest end of the range its value names, and
// may run up to where three cycles are asked. Where the fuse leaves the
// clock open, no figure: only a trial can tell.
TEST(FuseValues, TheClockTheLowFuseNamesGivesTheShortestLevel)
{
    const struct {
        const char* chip;
        std::uint8_t low;
        std::uint32_t slowestHz; // 0: the fuse names no clock
        std::uint64_t levelNs;
    } cases[] = {
        {"m328p", 0x62, 1000000, 2000},   // factory: 8 MHz RC divided by 8
        {"m328p", 0xE2, 8000000, 250},    // the RC undivided
        {"m328p", 0xE3, 128000, 15625},   // the 128 kHz oscillator
        {"m328p", 0x63, 16000, 125000},   // divided by 8
        {"m328p", 0xFF, 8000000, 250},    // low-power crystal, 8-16 MHz
        {"m328p", 0xFD, 3000000, 667},    // 3-8 MHz
        {"m328p", 0xF7, 400000, 5000},    // full swing, 0.4-20 MHz
        {"m328p", 0xE5, 32768, 61036},    // a watch crystal
        {"m328p", 0x7F, 1000000, 2000},   // 8-16 MHz divided by 8
        {"m328p", 0xE0, 0, 0},            // an external clock
        {"t85", 0x62, 1000000, 2000},
        {"t85", 0xE1, 16000000, 188},     // the PLL: three cycles from 12 MHz
        {"t85", 0xEC, 3000000, 667},
        {"t13", 0x69, 600000, 3334},      // 4.8 MHz divided by 8
        {"t13", 0x6A, 1200000, 1667},     // 9.6 MHz divided by 8
        {"t13", 0x7A, 9600000, 209},
        {"t13", 0x68, 0, 0},              // an external clock
        {"t2313", 0x64, 1000000, 2000},
        {"t2313", 0xEF, 8000000, 250},
        {"m8", 0xE1, 1000000, 2000},      // no CKDIV8 on the CKOPT chips
        {"m8", 0xEF, 0, 0},               // their crystal's range needs CKOPT too
        {"t441", 0x64, 0, 0},             // an oscillator the program cannot time
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.chip) + " " + FuseHex(c.low));
        const TAvrChip* chip = FindChipByPart(c.chip);
        ASSERT_NE(chip, nullptr);
        const std::optional<TFuseClock> clock = ClockTheFuseNames(*chip, c.low);
        EXPECT_EQ(clock ? clock->SlowestHz : 0, c.slowestHz) << (clock ? clock->Text : "");
        if (clock) {
            EXPECT_EQ(SckLevelNs(clock->SlowestHz, clock->Crystal), c.levelNs) << clock->Text;
        }
    }
}

} // namespace
