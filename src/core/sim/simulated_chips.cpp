#include "sim/simulated_chips.h"

#include <algorithm>
#include <cctype>
#include <string>
#include <utility>

namespace {

constexpr std::uint64_t kMs = 1000000;
// The AT90S datasheets give t_WD_PROG after each flash byte; 4 ms is the
// figure at 5 V and the pause the programmer has always kept.
constexpr std::uint64_t kByteWait = 4 * kMs;
// t_WD_FLASH after a page write: 4.5 ms in the ATtiny2313 and
// ATtiny2313A/4313 datasheets, and in those of the chips played since:
// ATmega48A/PA/88A/PA/168A/PA/328/P (DS40002061A, Table 28-18), ATmega8
// (2486AA, Table 97), ATtiny25/45/85 (2586Q, Table 20-11), ATtiny13A
// (8126F, Table 17-8) and ATmega640/1280/1281/2560/2561 (2549, a page
// written within 4.5 ms).
constexpr std::uint64_t kPageWait = 4500000;

// The AT90S datasheets give the same t_WD_PROG for an EEPROM byte. Of
// their fuses and lock bits the board plays only the lock bits' write,
// which every one of them has in the same form.
SimulatedChip ByteWise(const char* shortName, const char* name, std::uint8_t family, std::uint8_t part,
                       std::size_t flashWords, std::size_t eepromBytes)
{
    SimulatedChip chip{shortName, name, {0x1E, family, part}, flashWords, 0, kByteWait, true, eepromBytes, 0, kByteWait};
    chip.fuses.writeWaitNs = kByteWait;
    chip.fuses.format = FuseInstructions::At90s;
    return chip;
}

// The ATtiny12, 15 and 22: flash written a byte at a time as the AT90S's,
// with one fuse byte of their own. t_WD_FLASH 4.1 ms, t_WD_EEPROM 8.2 ms
// (ATtiny15L, 1187H, Tables 29 and 30; the ATtiny12's and 22's were not
// read and are taken to be the same), the fuse and lock writes waited as
// the EEPROM's. Lock mode 3 hides their signature (1006D, Table 25, note;
// the ATtiny22/22L's "Signature Bytes" note; the ATtiny15L taken alike).
constexpr std::uint64_t kTinyByteWait = 4100000;
constexpr std::uint64_t kTinyByteEepromWait = 8200000;

SimulatedChip OldTiny(const char* shortName, const char* name, std::uint8_t family, std::uint8_t part,
                      std::size_t flashWords, std::size_t eepromBytes, const FuseFigures& fuses)
{
    return {shortName, name, {0x1E, family, part}, flashWords, 0, kTinyByteWait, true,
            eepromBytes, 0, kTinyByteEepromWait, fuses};
}

// An EEPROM as the board plays it: bytes, page bytes (0: written a byte
// at a time), t_WD_EEPROM.
struct EepromFigures {
    std::size_t bytes;
    std::size_t pageBytes;
    std::uint64_t waitNs;
};

// t_WD_EEPROM, ATtiny2313 and ATtiny2313A/4313 datasheets; their EEPROM
// pages hold 4 bytes.
constexpr std::uint64_t kTinyEepromWait = 4 * kMs;
constexpr EepromFigures kTinyEeprom128{128, 4, kTinyEepromWait};

SimulatedChip Paged(const char* shortName, const char* name, std::uint8_t family, std::uint8_t part,
                    std::size_t flashWords, std::size_t pageWords, EepromFigures eeprom, const FuseFigures& fuses)
{
    return {shortName, name, {0x1E, family, part}, flashWords, pageWords, kPageWait, false,
            eeprom.bytes, eeprom.pageBytes, eeprom.waitNs, fuses};
}

// The fuses of each datasheet's "Fuse Bits" tables (low, high, extended:
// the factory values and the bits in use), its "Lock Bit Byte" table and
// t_WD_FUSE, 4.5 ms in every one of them.
constexpr std::uint64_t kFuseWait = 4500000;
constexpr std::uint8_t kBootLockBits = 0x3F; // LB1, LB2, BLB01, BLB02, BLB11, BLB12
constexpr std::uint8_t kTwoLockBits = 0x03;  // LB1, LB2

// ATtiny2313 (2543L) and ATtiny2313A/4313 (8246B), Tables 20-3 to 20-5:
// RSTDISBL in bit 0 of the high byte, DWEN in bit 7, SELFPRGEN alone in the
// extended byte.
constexpr FuseFigures kTiny2313Fuses{3, {0x64, 0xDF, 0xFF}, {0xFF, 0xFF, 0x01}, kTwoLockBits, kFuseWait,
                                     {1, 0x20}, {1, 0x01}, {1, 0x80}, {1, 0x40}};
// ATmega48A/PA/88A/PA/168A/PA/328/P (DS40002061A), Tables 28-5 to 28-9:
// the extended byte holds BODLEVEL2..0 alone.
constexpr FuseFigures kMega328pFuses{3, {0x62, 0xD9, 0xFF}, {0xFF, 0xFF, 0x07}, kBootLockBits, kFuseWait,
                                     {1, 0x20}, {1, 0x80}, {1, 0x40}, {1, 0x08}};
// ATmega8/8A (2486AA), Tables 87 and 88: two fuse bytes, no debugWIRE.
constexpr FuseFigures kMega8Fuses{2, {0xE1, 0xD9, 0xFF}, {0xFF, 0xFF, 0x00}, kBootLockBits, kFuseWait,
                                  {1, 0x20}, {1, 0x80}, {}, {1, 0x08}};
// ATtiny25/45/85 (2586Q), Tables 20-4 to 20-6.
constexpr FuseFigures kTiny85Fuses{3, {0x62, 0xDF, 0xFF}, {0xFF, 0xFF, 0x01}, kTwoLockBits, kFuseWait,
                                   {1, 0x20}, {1, 0x80}, {1, 0x40}, {1, 0x08}};
// ATtiny13/13A (8126F), Tables 17-3 and 17-4: SPIEN and EESAVE in the low
// byte, RSTDISBL in bit 0 of the high byte, which uses bits 4..0.
constexpr FuseFigures kTiny13Fuses{2, {0x6A, 0xFF, 0xFF}, {0xFF, 0x1F, 0x00}, kTwoLockBits, kFuseWait,
                                   {0, 0x80}, {1, 0x01}, {1, 0x08}, {0, 0x40}};
// ATmega640/1280/1281/2560/2561 (2549Q), Tables 30-4 to 30-6: JTAG instead
// of debugWIRE, no RSTDISBL; the extended byte holds BODLEVEL2..0.
constexpr FuseFigures kMega2560Fuses{3, {0x62, 0x99, 0xFF}, {0xFF, 0xFF, 0x07}, kBootLockBits, kFuseWait,
                                     {1, 0x20}, {}, {}, {1, 0x08}};
// AT90USB82: Atmel's AT90USB82.atdf, registers LOW 0x5E, HIGH 0xD9 (DWEN
// bit 7, RSTDISBL bit 6, SPIEN bit 5, EESAVE bit 3), EXTENDED 0xF4 (HWBE
// bit 3, BODLEVEL bits 2-0); boot lock bits as the other megaAVR.
constexpr FuseFigures kUsb82Fuses{3, {0x5E, 0xD9, 0xF4}, {0xFF, 0xFF, 0x0F}, kBootLockBits, kFuseWait,
                                  {1, 0x20}, {1, 0x40}, {1, 0x80}, {1, 0x08}};

constexpr std::uint64_t kOldTinyFuseWait = 8200000;
// ATtiny11/12 (1006D), "Fuse Bits in ATtiny12" and Table 25: BODLEVEL,
// BODEN, SPIEN, RSTDISBL, CKSEL3..0 in bits 7-0, shipped with CKSEL 0010
// (Table 9); the others as avr-libc's iotn12.h ships them (0x52).
constexpr FuseFigures kTiny12Fuses{1, {0x52, 0xFF, 0xFF}, {0xFF, 0x00, 0x00}, kTwoLockBits, kOldTinyFuseWait,
                                   {0, 0x20}, {0, 0x10}, {}, {}, FuseInstructions::Tiny12};
// ATtiny15L (1187E), "Fuse Bits" and Table 27: bits 3-2 unused; shipped
// with BODLEVEL and SPIEN programmed, CKSEL1..0 00.
constexpr FuseFigures kTiny15Fuses{1, {0x5C, 0xFF, 0xFF}, {0xF3, 0x00, 0x00}, kTwoLockBits, kOldTinyFuseWait,
                                   {0, 0x20}, {0, 0x10}, {}, {}, FuseInstructions::Tiny12};
// ATtiny22/22L, "Fuse Bits" and Table 17: SPIEN and RCEN, both shipped
// programmed, in bits 5 and 0.
constexpr FuseFigures kTiny22Fuses{1, {0xDE, 0xFF, 0xFF}, {0x21, 0x00, 0x00}, kTwoLockBits, kOldTinyFuseWait,
                                   {0, 0x20}, {}, {}, {}, FuseInstructions::Tiny22};

// The internal oscillators by CKSEL value, from each datasheet's "Device
// Clocking Options Select": ATmega48A-328P (DS40002061A) 0010 the 8 MHz
// RC, 0011 the 128 kHz oscillator; ATtiny25/45/85 (2586Q) 0001 the PLL's
// 16 MHz, 0010 8 MHz, 0011 the 6.4 MHz of the ATtiny15 mode, 0100
// 128 kHz; ATtiny2313/4313 (2543L, 8246B) 0010 4 MHz, 0100 8 MHz, 0110
// 128 kHz; ATtiny13 (2535J) CKSEL1..0 01 4.8 MHz, 10 9.6 MHz, 11 128 kHz.
// CKDIV8 is bit 7 of the low fuse, bit 4 on the ATtiny13.
constexpr std::uint32_t kMHz = 1000000;
ClockFigures MegaClock()
{
    ClockFigures clock{0x0F, {}, {0, 0x80}};
    clock.internalHz[2] = 8 * kMHz;
    clock.internalHz[3] = 128000;
    return clock;
}
ClockFigures Tiny85Clock()
{
    ClockFigures clock{0x0F, {}, {0, 0x80}};
    clock.internalHz[1] = 16 * kMHz;
    clock.internalHz[2] = 8 * kMHz;
    clock.internalHz[3] = 6400000;
    clock.internalHz[4] = 128000;
    return clock;
}
ClockFigures Tiny2313Clock()
{
    ClockFigures clock{0x0F, {}, {0, 0x80}};
    clock.internalHz[2] = 4 * kMHz;
    clock.internalHz[4] = 8 * kMHz;
    clock.internalHz[6] = 128000;
    return clock;
}
ClockFigures Tiny13Clock()
{
    ClockFigures clock{0x03, {}, {0, 0x10}};
    clock.internalHz[1] = 4800000;
    clock.internalHz[2] = 9600000;
    clock.internalHz[3] = 128000;
    return clock;
}

SimulatedChip WithClock(SimulatedChip chip, const ClockFigures& clock)
{
    chip.clock = clock;
    return chip;
}

// The second signature byte is 0x90 + log2 of the flash in KiB; the third
// tells the parts of one size apart.
std::vector<SimulatedChip> BuildTable()
{
    return {
        ByteWise("90s2313", "AT90S2313", 0x91, 0x01, 1024, 128),
        ByteWise("90s1200", "AT90S1200", 0x90, 0x01, 512, 64),
        ByteWise("90s2323", "AT90S2323", 0x91, 0x02, 1024, 128),
        ByteWise("90s2343", "AT90S2343", 0x91, 0x03, 1024, 128),
        ByteWise("90s2333", "AT90S2333", 0x91, 0x05, 1024, 128),
        ByteWise("90s4414", "AT90S4414", 0x92, 0x01, 2048, 256),
        ByteWise("90s4433", "AT90S4433", 0x92, 0x03, 2048, 256),
        ByteWise("90s4434", "AT90S4434", 0x92, 0x02, 2048, 256),
        ByteWise("90s8515", "AT90S8515", 0x93, 0x01, 4096, 512),
        ByteWise("90s8535", "AT90S8535", 0x93, 0x03, 4096, 512),
        // The 2313 and the 2313A share one signature and one flash layout.
        WithClock(Paged("tiny2313", "ATtiny2313", 0x91, 0x0A, 1024, 16, kTinyEeprom128, kTiny2313Fuses),
                  Tiny2313Clock()),
        WithClock(Paged("tiny2313a", "ATtiny2313A", 0x91, 0x0A, 1024, 16, kTinyEeprom128, kTiny2313Fuses),
                  Tiny2313Clock()),
        WithClock(Paged("tiny4313", "ATtiny4313", 0x92, 0x0D, 2048, 32, {256, 4, kTinyEepromWait}, kTiny2313Fuses),
                  Tiny2313Clock()),
        // Each datasheet's "Signature Bytes" and "No. of Words in a Page and
        // No. of Pages in the Flash" tables; the EEPROM's size, page (none
        // where the serial instructions write only single bytes) and
        // t_WD_EEPROM.
        WithClock(Paged("mega328p", "ATmega328P", 0x95, 0x0F, 16384, 64, {1024, 4, 3600000}, kMega328pFuses),
                  MegaClock()),
        Paged("mega8", "ATmega8", 0x93, 0x07, 4096, 32, {512, 0, 9 * kMs}, kMega8Fuses),
        WithClock(Paged("tiny85", "ATtiny85", 0x93, 0x0B, 4096, 32, {512, 4, 4 * kMs}, kTiny85Fuses), Tiny85Clock()),
        WithClock(Paged("tiny13", "ATtiny13", 0x90, 0x07, 512, 16, {64, 4, 4 * kMs}, kTiny13Fuses), Tiny13Clock()),
        // Past 64 Ki words: the words above are reached through the Load
        // Extended Address Byte instruction.
        Paged("mega2560", "ATmega2560", 0x98, 0x01, 131072, 128, {4096, 8, 9 * kMs}, kMega2560Fuses),
        // Answers 1E 93 82 as the ATA6285 does (AT90USB82.atdf); 64-word
        // pages, 512 bytes of EEPROM in pages of 4 (AT90USB82/162, 7707D,
        // "Page Size"), t_WD_EEPROM taken as the ATmega8's 9 ms.
        Paged("usb82", "AT90USB82", 0x93, 0x82, 4096, 64, {512, 4, 9 * kMs}, kUsb82Fuses),
        // The older tinies: each datasheet's "Signature Bytes" (1006D, 1187E,
        // the ATtiny22/22L's) and memory sizes.
        OldTiny("tiny12", "ATtiny12", 0x90, 0x05, 512, 64, kTiny12Fuses),
        OldTiny("tiny15", "ATtiny15", 0x90, 0x06, 512, 64, kTiny15Fuses),
        OldTiny("tiny22", "ATtiny22", 0x91, 0x06, 1024, 128, kTiny22Fuses),
    };
}

bool SameName(std::string_view a, std::string_view b)
{
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
    });
}

} // namespace

const std::vector<SimulatedChip>& SimulatedChips()
{
    static const std::vector<SimulatedChip> chips = BuildTable();
    return chips;
}

const SimulatedChip& DefaultSimulatedChip()
{
    static const SimulatedChip& chip = *FindSimulatedChip("90s2313");
    return chip;
}

namespace {

// The board's own reading of a part name, apart from the programmer's: the
// short name with or without "at" before it ("tiny2313", "attiny2313"), or
// its field abbreviation ("t2313", "m328p", and "2313" for "90s2313").
bool NamesByShortForm(std::string_view name, const std::string& shortName)
{
    std::string asked(name);
    std::transform(asked.begin(), asked.end(), asked.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (asked.rfind("at", 0) == 0) asked.erase(0, 2);
    if (asked == shortName) return true;
    static const std::pair<std::string_view, std::string_view> kAbbreviations[] = {
        {"tiny", "t"}, {"mega", "m"}, {"90s", ""}};
    for (const auto& [family, abbreviation] : kAbbreviations)
        if (shortName.rfind(family, 0) == 0 && asked == std::string(abbreviation) + shortName.substr(family.size()))
            return true;
    return false;
}

} // namespace

const SimulatedChip* FindSimulatedChip(std::string_view name)
{
    for (const SimulatedChip& chip : SimulatedChips())
        if (SameName(name, chip.shortName) || SameName(name, chip.name)
            || (!chip.shortName.empty() && NamesByShortForm(name, chip.shortName)))
            return &chip;
    return nullptr;
}

std::string SimulatedChipNames()
{
    std::string names;
    for (const SimulatedChip& chip : SimulatedChips()) {
        if (!names.empty()) names += ", ";
        names += chip.shortName;
    }
    return names;
}
