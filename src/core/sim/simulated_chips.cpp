#include "sim/simulated_chips.h"

#include "avr_chips.h"

#include <algorithm>
#include <cctype>

namespace {

constexpr std::uint64_t kMs = 1000000;
// The AT90S datasheets give t_WD_PROG after each flash byte; 4 ms is the
// figure at 5 V and the pause the programmer has always kept.
constexpr std::uint64_t kByteWait = 4 * kMs;
// t_WD_FLASH after a page write, ATtiny2313 and ATtiny2313A/4313 datasheets.
constexpr std::uint64_t kPageWait = 4500000;

// The AT90S datasheets give the same t_WD_PROG for an EEPROM byte.
SimulatedChip ByteWise(const char* shortName, const char* name, std::uint8_t family, std::uint8_t part,
                       std::size_t flashWords, std::size_t eepromBytes)
{
    return {shortName, name, {0x1E, family, part}, flashWords, 0, kByteWait, true, eepromBytes, 0, kByteWait};
}

// t_WD_EEPROM, ATtiny2313 and ATtiny2313A/4313 datasheets; their EEPROM
// pages hold 4 bytes.
constexpr std::uint64_t kTinyEepromWait = 4 * kMs;
constexpr std::size_t kTinyEepromPage = 4;

SimulatedChip Paged(const char* shortName, const char* name, std::uint8_t family, std::uint8_t part,
                    std::size_t flashWords, std::size_t pageWords, std::size_t eepromBytes)
{
    return {shortName, name, {0x1E, family, part}, flashWords, pageWords, kPageWait, false,
            eepromBytes, kTinyEepromPage, kTinyEepromWait};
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
        Paged("tiny2313", "ATtiny2313", 0x91, 0x0A, 1024, 16, 128),
        Paged("tiny2313a", "ATtiny2313A", 0x91, 0x0A, 1024, 16, 128),
        Paged("tiny4313", "ATtiny4313", 0x92, 0x0D, 2048, 32, 256),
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

const SimulatedChip* FindSimulatedChip(std::string_view name)
{
    for (const SimulatedChip& chip : SimulatedChips())
        if (SameName(name, chip.shortName) || SameName(name, chip.name)
            || CanonicalPartName(name) == CanonicalPartName(chip.name))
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
