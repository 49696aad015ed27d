#pragma once

#include "avr_chips.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// The fuse bytes and the lock byte, as the command line names them.
enum class TFuseTarget : std::uint8_t { Low, High, Extended, Lock };
inline constexpr std::size_t kFuseTargets = 4;
inline constexpr std::array<TFuseTarget, kFuseTargets> kAllFuseTargets = {
    TFuseTarget::Low, TFuseTarget::High, TFuseTarget::Extended, TFuseTarget::Lock};

// A value for each byte, or none: what the operator asks to write, or
// what was read.
using TFuseValues = std::array<std::optional<std::uint8_t>, kFuseTargets>;

inline std::size_t Index(TFuseTarget target) { return static_cast<std::size_t>(target); }
// "low fuse", "high fuse", "extended fuse", "lock byte".
const char* FuseTargetName(TFuseTarget target);
// The fuse byte a target names; Lock has none.
TFuseByte FuseByteOf(TFuseTarget target);

// Whether the chip has the byte at all over the serial interface: as many
// fuse bytes as its row says, and a lock byte on every chip.
bool ChipHasByte(const TAvrChip& chip, TFuseTarget target);
// Whether the byte can be read back: not the AT90S chips' fuses or lock.
bool ChipCanRead(const TAvrChip& chip, TFuseTarget target);
// The bits the chip uses in the byte; the others read back as 1. A fuse
// byte's bits are those the row names; the lock byte has two lock bits,
// and four boot lock bits more on a chip with a boot section (BOOTRST).
// The lock byte is the chip's own, as its Read Lock Bits gives it: lock
// bits 1 and 2 in bits 1-0 of most chips (and of the AT90S, which cannot
// read them), in bits 2-1 on the ATtiny12 and ATtiny15, 7-6 on the ATtiny22.
std::uint8_t UsedBits(const TAvrChip& chip, TFuseTarget target);

// Why a value may not be written at all, whatever the operator says.
struct TFuseRefusals {
    // A byte the chip does not have, or SPIEN unprogrammed (which the chip
    // would not do over this interface anyway: the value is a mistake).
    std::vector<std::string> Always;
    // A value that cuts this programmer off: RSTDISBL or DWEN programmed.
    // Only the operator's insistence lets it through.
    std::vector<std::string> CutOff;
};
TFuseRefusals RefusalsFor(const TAvrChip& chip, const TFuseValues& request);

// The clock source the CKSEL bits of `low` choose when it is an external
// clock or a crystal (or a value the program cannot place): "an external
// clock", "a crystal oscillator"; empty for an internal oscillator.
std::string ExternalClockSource(const TAvrChip& chip, std::uint8_t low);
// The clock-select bits of a low fuse (CKSEL, under whichever name the
// device header gives them), as one number.
std::optional<std::uint8_t> CkselValue(const TAvrChip& chip, std::uint8_t low);

// An internal clock so slow that a level of the default hold is no longer
// than two of its cycles: the chip would miss it.
struct TSlowClock {
    // "16 kHz, the internal 128 kHz oscillator divided by 8".
    std::string Clock;
    // Two of its cycles: each level must last longer than this.
    std::uint64_t TwoCyclesNs;
};
// The slow clock a low fuse gives, judged against `holdNs`; none when
// levels of `holdNs` are long enough, or the clock is not internal. An
// internal oscillator whose speed the program does not know, divided by
// 8, is taken for the slowest these chips have, 32 kHz.
std::optional<TSlowClock> SlowClock(const TAvrChip& chip, std::uint8_t low, std::uint64_t holdNs);
// The chip's clock where the low fuse alone tells it: an internal
// oscillator of known speed, or the lowest end of a crystal's range that
// the value names, divided by 8 under CKDIV8. None for a clock from
// outside of no named speed (an external clock) or an oscillator the
// program cannot time: only a trial finds what such a chip takes.
struct TFuseClock {
    std::uint32_t SlowestHz;
    // A crystal's range may reach higher speeds than its lowest end.
    bool Crystal;
    // "1 MHz, the internal 8 MHz oscillator divided by 8".
    std::string Text;
};
std::optional<TFuseClock> ClockTheFuseNames(const TAvrChip& chip, std::uint8_t low);
// The least each level of the serial clock must last on a chip clocked at
// `hz`: more than two of its cycles below 12 MHz, three from 12 MHz
// (ATmega48A-328P DS40002061A, "Serial Programming Characteristics";
// the same rule in every AVR datasheet with serial programming).
// `upTo12MHzOrMore`: the clock may run faster than `hz`, as a crystal's
// range does, up to where three cycles are asked.
std::uint64_t SckLevelNs(std::uint32_t hz, bool upTo12MHzOrMore);

// The shortest whole number of microseconds longer than `ns`.
std::uint32_t HoldUsLongerThan(std::uint64_t ns);

// The names of the bits programmed (0) in a byte: "CKSEL0 CKSEL2 SUT0";
// the lock byte's as LB1, LB2, BLB01 ...
std::string ProgrammedBitNames(const TAvrChip& chip, TFuseTarget target, std::uint8_t value);
// The factory value of a byte: the row's for a fuse, 0xFF (nothing
// locked) for the lock byte.
std::uint8_t FactoryValue(const TAvrChip& chip, TFuseTarget target);

// The lines `fuses` prints: each byte read, its programmed bits, and a
// mark where it differs from the factory value.
std::string FuseReportText(const TAvrChip& chip, const TFuseValues& read);
// "0x62".
std::string FuseHex(std::uint8_t value);
