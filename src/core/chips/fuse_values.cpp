// What the program knows of fuse and lock values before any is sent: which
// bytes a chip has and uses, which values would take the chip from this
// programmer, and which clock sources need a clock outside the chip or a
// longer hold. A bit is found by its meaning in the chip table, whichever
// way the device header spells it.

#include "fuse_values.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <initializer_list>
#include <string_view>
#include <vector>

namespace {

// Whether the chip is `family` followed by one of `numbers` and, at most,
// letters: IsPart(chip, "ATmega", {"328"}) for the ATmega328 and 328P.
bool IsPart(const TAvrChip& chip, std::string_view family, std::initializer_list<std::string_view> numbers)
{
    const std::string_view name = chip.Name;
    if (!name.starts_with(family)) return false;
    const std::string_view rest = name.substr(family.size());
    const std::size_t digits =
        std::find_if_not(rest.begin(), rest.end(), [](unsigned char c) { return std::isdigit(c) != 0; }) - rest.begin();
    if (!std::all_of(rest.begin() + digits, rest.end(), [](unsigned char c) { return std::isalpha(c) != 0; }))
        return false;
    return std::find(numbers.begin(), numbers.end(), rest.substr(0, digits)) != numbers.end();
}

std::vector<const TFuseBit*> BitsWithRole(const TAvrChip& chip, TFuseRole role)
{
    std::vector<const TFuseBit*> bits;
    for (const TFuseBit& bit : chip.FuseBits)
        if (bit.Role == role) bits.push_back(&bit);
    return bits;
}

const TFuseBit* BitWithRole(const TAvrChip& chip, TFuseRole role)
{
    const std::vector<const TFuseBit*> bits = BitsWithRole(chip, role);
    return bits.empty() ? nullptr : bits.front();
}

bool HasBitNamed(const TAvrChip& chip, std::string_view name)
{
    for (const TFuseBit& bit : chip.FuseBits)
        if (name == bit.Name) return true;
    return false;
}

int BitNumber(std::uint8_t mask)
{
    int number = 0;
    while (number < 7 && (mask >> number & 1) == 0) ++number;
    return number;
}

// "bit 7 of the high fuse".
std::string BitPlace(const TFuseBit& bit)
{
    const TFuseTarget target = static_cast<TFuseTarget>(bit.Byte);
    return "bit " + std::to_string(BitNumber(bit.Mask)) + " of the " + FuseTargetName(target);
}

std::optional<std::uint8_t> RequestedFor(const TFuseValues& request, TFuseByte byte)
{
    return request[static_cast<std::size_t>(byte)];
}

// The bit is programmed (0) in the value asked for its byte.
bool AsksProgrammed(const TFuseValues& request, const TFuseBit& bit)
{
    const auto value = RequestedFor(request, bit.Byte);
    return value && (*value & bit.Mask) == 0;
}

bool AsksUnprogrammed(const TFuseValues& request, const TFuseBit& bit)
{
    const auto value = RequestedFor(request, bit.Byte);
    return value && (*value & bit.Mask) != 0;
}

// The lock byte's bits by name, bit 0 first, on a chip of the standard
// format.
constexpr const char* kLockBitNames[] = {"LB1", "LB2", "BLB01", "BLB02", "BLB11", "BLB12"};

bool HasBootSection(const TAvrChip& chip) { return HasBitNamed(chip, "BOOTRST"); }

bool Programmed(std::uint8_t value, std::uint8_t mask) { return (value & mask) == 0; }

// --- Clock sources -----------------------------------------------------------
// What each CKSEL value chooses, family by family, from the datasheets'
// "Device Clocking Options Select" tables. A value a table reserves, and a
// family this program does not place, is named by number: the operator
// is asked all the same.

// How a low fuse clocks the chip.
struct TClockChoice {
    // "an external clock", "a crystal oscillator": the chip runs only while
    // that runs; empty for an internal oscillator.
    std::string Outside;
    // An internal oscillator's name and speed; 0 Hz when the program does
    // not know it.
    std::string Internal;
    std::uint32_t Hz = 0;
    // A crystal's lowest frequency, where the value names its range; 0 for
    // a clock from outside whose speed the value does not tell.
    std::uint32_t CrystalSlowestHz = 0;
};

constexpr std::uint32_t kKHz = 1000;
constexpr std::uint32_t kMHz = 1000000;

TClockChoice Outside(std::string source) { return {std::move(source), "", 0}; }
TClockChoice Inside(std::string name, std::uint32_t hz) { return {"", std::move(name), hz}; }
TClockChoice Crystal(std::string source, std::uint32_t slowestHz) { return {std::move(source), "", 0, slowestHz}; }

// The crystal oscillator's modes that CKSEL3..1 picks, from 100 to 111:
// 0.4-0.9, 0.9-3.0, 3.0-8.0 and 8.0-16 MHz, the same on the megaAVR and
// tinyAVR that have them (ATmega48A-328P DS40002061A "Low Power Crystal
// Oscillator Operating Modes"; ATmega164P 7674F Table 7-3; ATtiny25/45/85
// 2586Q "Crystal Oscillator Operating Modes"; ATtiny2313 2543L Table 12).
TClockChoice CrystalOfRange(std::string source, std::uint8_t cksel)
{
    static constexpr std::uint32_t kSlowestOfMode[] = {400000, 900000, 3000000, 8000000};
    return Crystal(std::move(source), kSlowestOfMode[(cksel >> 1) & 3]);
}

// A 32.768 kHz watch crystal.
constexpr std::uint32_t kWatchCrystalHz = 32768;

TClockChoice NotPlaced(std::uint8_t cksel)
{
    return Outside("a clock this program cannot place (CKSEL value " + std::to_string(cksel) + ")");
}

// ATmega8/16/32/64/128/8515/8535, ATtiny26: the CKOPT chips. ATmega8
// (2486AA), "Device Clocking Options Select": 0000 external clock,
// 0001-0100 the calibrated internal RC at 1, 2, 4, 8 MHz, 0101-1000 an
// external RC, 1001 a low-frequency crystal, 1010-1111 a crystal.
TClockChoice ClockOfOldMega(std::uint8_t cksel)
{
    if (cksel == 0) return Outside("an external clock");
    if (cksel <= 4) return Inside("the internal RC oscillator", kMHz << (cksel - 1));
    if (cksel <= 8) return Outside("an external RC oscillator");
    return Outside(cksel == 9 ? "a low-frequency crystal" : "a crystal or ceramic resonator");
}

// ATtiny2313 (2543L) and ATtiny2313A/4313 (8246B): 0000 external clock,
// 0010 internal 4 MHz, 0100 internal 8 MHz, 0110 the 128 kHz watchdog
// oscillator, 1000-1111 a crystal.
TClockChoice ClockOfTiny2313(std::uint8_t cksel)
{
    if (cksel == 0) return Outside("an external clock");
    if (cksel == 2) return Inside("the internal 4 MHz oscillator", 4 * kMHz);
    if (cksel == 4) return Inside("the internal 8 MHz oscillator", 8 * kMHz);
    if (cksel == 6) return Inside("the internal 128 kHz oscillator", 128 * kKHz);
    return cksel >= 8 ? CrystalOfRange("a crystal or ceramic resonator", cksel) : NotPlaced(cksel);
}

// ATtiny13 (2535J) and ATtiny13A (8126F), "Internal Calibrated RC
// Oscillator Operating Modes", CKSEL1..0: 00 external clock, 01 internal
// 4.8 MHz, 10 internal 9.6 MHz (the factory's), 11 the 128 kHz watchdog
// oscillator.
TClockChoice ClockOfTiny13(std::uint8_t cksel)
{
    switch (cksel & 3) {
    case 0: return Outside("an external clock");
    case 1: return Inside("the internal 4.8 MHz oscillator", 4800 * kKHz);
    case 2: return Inside("the internal 9.6 MHz oscillator", 9600 * kKHz);
    default: return Inside("the internal 128 kHz oscillator", 128 * kKHz);
    }
}

// ATtiny11/12 (1006D), Table 9: 0000-0001 external clock, 0010-0100 the
// internal RC oscillator (1.2 MHz), 0101-0111 an external RC, 1000-1001 a
// low-frequency crystal, 1010-1111 a crystal.
TClockChoice ClockOfTiny12(std::uint8_t cksel)
{
    if (cksel <= 1) return Outside("an external clock");
    if (cksel <= 4) return Inside("the internal RC oscillator", 1200 * kKHz);
    if (cksel <= 7) return Outside("an external RC oscillator");
    return Outside(cksel <= 9 ? "a low-frequency crystal" : "a crystal or ceramic resonator");
}

// ATtiny22/22L, "Fuse Bits": RCEN programmed selects the internal RC
// oscillator, unprogrammed the clock on XTAL1.
TClockChoice ClockOfTiny22(std::uint8_t rcen)
{
    return rcen == 0 ? Inside("the internal RC oscillator", 0) : Outside("an external clock");
}

// ATtiny25/45/85 (2586Q) and the tinies like them: 0000 external clock,
// 0010 the internal 8 MHz oscillator, 0110 a low-frequency crystal,
// 1000-1111 a crystal. 0001, 0011 and 0100 are internal on all of them;
// their speeds (the PLL, the 6.4 MHz of the ATtiny15 mode, the 128 kHz
// oscillator) are the ATtiny25/45/85's and are taken for no other tiny.
TClockChoice ClockOfTiny(const TAvrChip& chip, std::uint8_t cksel)
{
    const bool tiny85 = IsPart(chip, "ATtiny", {"25", "45", "85"});
    if (cksel == 0) return Outside("an external clock");
    if (cksel == 2) return Inside("the internal 8 MHz oscillator", 8 * kMHz);
    if (tiny85 && cksel == 1) return Inside("the PLL", 16 * kMHz);
    if (tiny85 && cksel == 3) return Inside("the internal 6.4 MHz clock", 6400 * kKHz);
    if (tiny85 && cksel == 4) return Inside("the internal 128 kHz oscillator", 128 * kKHz);
    if (cksel <= 4) return Inside("an internal oscillator", 0);
    if (cksel == 6) return Crystal("a low-frequency crystal", kWatchCrystalHz);
    return cksel >= 8 ? CrystalOfRange("a crystal or ceramic resonator", cksel) : NotPlaced(cksel);
}

// The chips whose datasheets give CKSEL 0011 as the 128 kHz oscillator:
// ATmega48A/PA/88A/PA/168A/PA/328/P (DS40002061A), ATmega164A/PA/324A/PA/
// 644A/PA/1284/P (8272E; INTRCOSC_128KHZ in ATmega164P.atdf),
// ATmega640/1280/1281/2560/2561 (2549Q).
bool HasThe128kHzOscillatorAt3(const TAvrChip& chip)
{
    return IsPart(chip, "ATmega",
                  {"48", "88", "168", "328", "164", "324", "644", "1284", "640", "1280", "1281", "2560", "2561"});
}

// The megaAVR with CKDIV8 (ATmega48..328P, 164..1284P, 640..2561 and the
// megas like them): 0000 external clock, 0010 the calibrated internal RC
// (8 MHz), 0011 the 128 kHz oscillator where named above, 0100-0101 a
// low-frequency crystal, 0110-0111 a full-swing crystal oscillator,
// 1000-1111 a low-power crystal oscillator.
TClockChoice ClockOfMega(const TAvrChip& chip, std::uint8_t cksel)
{
    if (cksel == 0) return Outside("an external clock");
    if (cksel == 2) return Inside("the internal 8 MHz oscillator", 8 * kMHz);
    if (cksel == 3 && HasThe128kHzOscillatorAt3(chip)) return Inside("the internal 128 kHz oscillator", 128 * kKHz);
    // The full-swing oscillator runs from 0.4 to 20 MHz (DS40002061A,
    // "Full Swing Crystal Oscillator operating modes").
    if (cksel == 4 || cksel == 5) return Crystal("a low-frequency crystal", kWatchCrystalHz);
    if (cksel == 6 || cksel == 7) return Crystal("a full-swing crystal oscillator", 400000);
    return cksel >= 8 ? CrystalOfRange("a low-power crystal oscillator", cksel) : NotPlaced(cksel);
}

// ATmega165/169/325/329/645/649 and their 3250/3290/6450/6490 parts:
// Atmel's ATmega169P.atdf and ATmega165A.atdf (ENUM_SUT_CKSEL): 0000
// external clock, 0010 the internal RC, 0110-0111 a low-frequency
// crystal, 1000-1111 a crystal; no other value.
TClockChoice ClockOfMega169(std::uint8_t cksel)
{
    if (cksel == 0) return Outside("an external clock");
    if (cksel == 2) return Inside("the internal 8 MHz oscillator", 8 * kMHz);
    if (cksel == 6 || cksel == 7) return Crystal("a low-frequency crystal", kWatchCrystalHz);
    return cksel >= 8 ? CrystalOfRange("a crystal or ceramic resonator", cksel) : NotPlaced(cksel);
}

// A clock bit that does not sit at its own place in the low byte belongs
// to a field this program has no table for (the ATtiny828's, the
// ATA6285's): every value of it is asked about.
bool ClockBitsPlaced(const TAvrChip& chip)
{
    for (const TFuseBit* bit : BitsWithRole(chip, TFuseRole::ClockSelect))
        if (bit->Byte != TFuseByte::Low || bit->Mask != 1u << bit->Index) return false;
    return true;
}

std::optional<TClockChoice> ClockChoice(const TAvrChip& chip, std::uint8_t low)
{
    const std::optional<std::uint8_t> cksel = CkselValue(chip, low);
    if (!cksel) return std::nullopt;
    if (!ClockBitsPlaced(chip)) return NotPlaced(*cksel);
    if (chip.Format == TFuseFormat::Tiny22) return ClockOfTiny22(*cksel);
    if (BitWithRole(chip, TFuseRole::ClockOption)) return ClockOfOldMega(*cksel);
    if (IsPart(chip, "ATtiny", {"12"})) return ClockOfTiny12(*cksel);
    if (IsPart(chip, "ATtiny", {"13"})) return ClockOfTiny13(*cksel);
    if (IsPart(chip, "ATtiny", {"2313", "4313"})) return ClockOfTiny2313(*cksel);
    if (std::string_view(chip.Name).starts_with("ATtiny")) return ClockOfTiny(chip, *cksel);
    if (IsPart(chip, "ATmega", {"165", "169", "325", "3250", "329", "3290", "645", "6450", "649", "6490"}))
        return ClockOfMega169(*cksel);
    return ClockOfMega(chip, *cksel);
}

bool DividesBy8(const TAvrChip& chip, std::uint8_t low)
{
    const TFuseBit* divide = BitWithRole(chip, TFuseRole::ClockDivide8);
    return divide && divide->Byte == TFuseByte::Low && Programmed(low, divide->Mask);
}

// The slowest internal oscillator of these chips, the 32 kHz ultra low
// power oscillator of the ATtiny441/841 (8495) and ATtiny828 (8371A).
constexpr std::uint32_t kSlowestInternalHz = 32 * kKHz;

std::string FrequencyText(std::uint32_t hz)
{
    char text[32];
    if (hz >= kMHz) std::snprintf(text, sizeof text, "%g MHz", hz / double{kMHz});
    else std::snprintf(text, sizeof text, "%g kHz", hz / double{kKHz});
    return text;
}

} // namespace

const char* FuseTargetName(TFuseTarget target)
{
    switch (target) {
    case TFuseTarget::Low: return "low fuse";
    case TFuseTarget::High: return "high fuse";
    case TFuseTarget::Extended: return "extended fuse";
    case TFuseTarget::Lock: break;
    }
    return "lock byte";
}

TFuseByte FuseByteOf(TFuseTarget target) { return static_cast<TFuseByte>(target); }

bool ChipHasByte(const TAvrChip& chip, TFuseTarget target)
{
    if (target == TFuseTarget::Lock) return chip.Lock.Size != 0;
    return Index(target) < chip.Fuses.Size;
}

// The AT90S2313 and most of its family have no instruction that reads the
// lock bits; those that do each give them in another place.
bool ChipCanRead(const TAvrChip& chip, TFuseTarget target)
{
    return ChipHasByte(chip, target) && !IsAt90sChip(chip);
}

std::uint8_t UsedBits(const TAvrChip& chip, TFuseTarget target)
{
    if (target == TFuseTarget::Lock) {
        const TLockBitPlaces lock = LockBitPlaces(chip);
        const bool bootLocks = chip.Format == TFuseFormat::Standard && HasBootSection(chip);
        return bootLocks ? 0x3F : static_cast<std::uint8_t>(lock.Lb1 | lock.Lb2);
    }
    std::uint8_t used = 0;
    for (const TFuseBit& bit : chip.FuseBits)
        if (bit.Byte == FuseByteOf(target)) used = static_cast<std::uint8_t>(used | bit.Mask);
    return used;
}

TFuseRefusals RefusalsFor(const TAvrChip& chip, const TFuseValues& request)
{
    TFuseRefusals refusals;
    // Of the AT90S chips' fuses, each in a format of its own, only the lock
    // bits are offered.
    for (const TFuseTarget target : kAllFuseTargets)
        if (request[Index(target)] && !ChipHasByte(chip, target))
            refusals.Always.push_back(IsAt90sChip(chip) ? std::string("of the ") + chip.Name
                                                              + " this program writes the lock byte alone, not its "
                                                              + FuseTargetName(target)
                                                        : std::string("the ") + chip.Name + " has no "
                                                              + FuseTargetName(target));
    for (const TFuseBit* spien : BitsWithRole(chip, TFuseRole::SerialProgramming))
        if (AsksUnprogrammed(request, *spien))
            refusals.Always.push_back(std::string(spien->Name) + " unprogrammed (" + BitPlace(*spien)
                                      + ") would disable serial programming: this programmer could never reach "
                                        "the chip again, so the value is taken for a mistake");
    for (const TFuseBit* reset : BitsWithRole(chip, TFuseRole::ResetDisable))
        if (AsksProgrammed(request, *reset))
            refusals.CutOff.push_back(std::string(reset->Name) + " programmed (" + BitPlace(*reset)
                                      + ") would turn the reset pin into an I/O pin: the chip could no longer "
                                        "enter serial programming, only a high-voltage programmer could undo it");
    for (const TFuseBit* debug : BitsWithRole(chip, TFuseRole::DebugWire))
        if (AsksProgrammed(request, *debug))
            refusals.CutOff.push_back(std::string(debug->Name) + " programmed (" + BitPlace(*debug)
                                      + ") would give the reset line to debugWIRE: serial programming would stop "
                                        "until a debugWIRE tool turns it off");
    return refusals;
}

std::optional<std::uint8_t> CkselValue(const TAvrChip& chip, std::uint8_t low)
{
    std::uint8_t value = 0;
    bool any = false;
    for (const TFuseBit* bit : BitsWithRole(chip, TFuseRole::ClockSelect)) {
        if (bit->Byte != TFuseByte::Low) continue;
        any = true;
        if (low & bit->Mask) value = static_cast<std::uint8_t>(value | 1u << bit->Index);
    }
    return any ? std::optional<std::uint8_t>(value) : std::nullopt;
}

std::string ExternalClockSource(const TAvrChip& chip, std::uint8_t low)
{
    const std::optional<TClockChoice> choice = ClockChoice(chip, low);
    return choice ? choice->Outside : std::string();
}

std::optional<TSlowClock> SlowClock(const TAvrChip& chip, std::uint8_t low, std::uint64_t holdNs)
{
    const std::optional<TClockChoice> choice = ClockChoice(chip, low);
    if (!choice || !choice->Outside.empty()) return std::nullopt;
    const bool divided = DividesBy8(chip, low);
    const std::uint32_t oscillatorHz = choice->Hz != 0 ? choice->Hz : kSlowestInternalHz;
    const std::uint32_t hz = divided ? oscillatorHz / 8 : oscillatorHz;
    const std::uint64_t twoCyclesNs = (std::uint64_t{2} * 1000000000 + hz - 1) / hz;
    if (twoCyclesNs < holdNs) return std::nullopt;
    std::string clock = choice->Hz != 0 ? FrequencyText(hz) + ", " + choice->Internal
                                        : FrequencyText(hz) + " at the slowest, " + choice->Internal
                                              + " this program cannot time, taken for the slowest these chips have ("
                                              + FrequencyText(kSlowestInternalHz) + "),";
    if (divided) clock += " divided by 8";
    return TSlowClock{clock, twoCyclesNs};
}

std::optional<TFuseClock> ClockTheFuseNames(const TAvrChip& chip, std::uint8_t low)
{
    const std::optional<TClockChoice> choice = ClockChoice(chip, low);
    if (!choice) return std::nullopt;
    const bool crystal = !choice->Outside.empty();
    const std::uint32_t oscillatorHz = crystal ? choice->CrystalSlowestHz : choice->Hz;
    if (oscillatorHz == 0) return std::nullopt;
    const bool divided = DividesBy8(chip, low);
    const std::uint32_t hz = divided ? oscillatorHz / 8 : oscillatorHz;
    std::string text = FrequencyText(hz) + (crystal ? " at the slowest, " + choice->Outside : ", " + choice->Internal);
    if (divided) text += " divided by 8";
    return TFuseClock{hz, crystal, text};
}

std::uint64_t SckLevelNs(std::uint32_t hz, bool upTo12MHzOrMore)
{
    constexpr std::uint64_t kNsPerSecond = 1000000000;
    constexpr std::uint32_t kThreeCyclesFromHz = 12 * kMHz;
    const std::uint64_t cycles = hz >= kThreeCyclesFromHz ? 3 : 2;
    std::uint64_t levelNs = (cycles * kNsPerSecond + hz - 1) / hz;
    // A crystal's range may reach 12 MHz, where three cycles are asked.
    if (upTo12MHzOrMore && hz < kThreeCyclesFromHz) levelNs = std::max<std::uint64_t>(levelNs, 3 * kNsPerSecond / kThreeCyclesFromHz);
    return levelNs;
}

std::uint32_t HoldUsLongerThan(std::uint64_t ns) { return static_cast<std::uint32_t>(ns / 1000 + 1); }

std::string ProgrammedBitNames(const TAvrChip& chip, TFuseTarget target, std::uint8_t value)
{
    std::string names;
    const auto add = [&](const char* name) { names += (names.empty() ? "" : " ") + std::string(name); };
    if (target == TFuseTarget::Lock) {
        const std::uint8_t used = UsedBits(chip, target);
        if (chip.Format != TFuseFormat::Standard) {
            const TLockBitPlaces lock = LockBitPlaces(chip);
            if (Programmed(value, lock.Lb1)) add("LB1");
            if (Programmed(value, lock.Lb2)) add("LB2");
            return names;
        }
        for (int n = 0; n < 6; ++n)
            if ((used >> n & 1) && (value >> n & 1) == 0) add(kLockBitNames[n]);
        return names;
    }
    for (const TFuseBit& bit : chip.FuseBits)
        if (bit.Byte == FuseByteOf(target) && (value & bit.Mask) == 0) add(bit.Name);
    return names;
}

std::uint8_t FactoryValue(const TAvrChip& chip, TFuseTarget target)
{
    return target == TFuseTarget::Lock ? 0xFF : chip.FuseDefaults[Index(target)];
}

std::string FuseHex(std::uint8_t value)
{
    char text[8];
    std::snprintf(text, sizeof text, "0x%02X", unsigned{value});
    return text;
}

std::string FuseReportText(const TAvrChip& chip, const TFuseValues& read)
{
    std::string text;
    for (const TFuseTarget target : kAllFuseTargets) {
        const std::optional<std::uint8_t> value = read[Index(target)];
        if (!value) continue;
        char name[16];
        std::snprintf(name, sizeof name, "%-14s", FuseTargetName(target));
        text += name + FuseHex(*value);
        // Unused bits read as 1: the factory value is compared on the used ones.
        const std::uint8_t used = UsedBits(chip, target);
        const std::uint8_t factory = FactoryValue(chip, target);
        text += (*value & used) == (factory & used) ? "  factory" : "  * differs from the factory's " + FuseHex(factory);
        const std::string programmed = ProgrammedBitNames(chip, target, *value);
        text += programmed.empty() ? "  (nothing programmed)" : "  programmed: " + programmed;
        text += '\n';
    }
    return text;
}
