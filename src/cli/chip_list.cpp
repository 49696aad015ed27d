#include "chip_list.h"

#include "avr_chips.h"

#include <cstdio>
#include <vector>

namespace {

std::string AllNames(const TAvrChip& chip)
{
    std::string text;
    for (const std::string& name : ChipNames(chip)) text += (text.empty() ? "" : ", ") + name;
    return text;
}

std::string Figure(std::uint32_t value) { return value == 0 ? "-" : std::to_string(value); }

} // namespace

// The names last: a row names up to a handful of chips.
std::string ChipListText()
{
    const auto line = [](const std::string& signature, const std::string& flash, const std::string& page,
                         const std::string& eeprom, const std::string& fuses, const std::string& names) {
        char text[64];
        std::snprintf(text, sizeof text, "%-9s  %6s  %4s  %6s  %5s  ", signature.c_str(), flash.c_str(), page.c_str(),
                      eeprom.c_str(), fuses.c_str());
        return text + names + "\n";
    };
    std::string text = line("signature", "flash", "page", "EEPROM", "fuses", "chip");
    for (const TAvrChip& chip : AvrChips())
        text += line(SignatureText(chip.Signature), std::to_string(chip.FlashWords()), Figure(chip.PageWords()),
                     Figure(chip.Eeprom.Size), std::to_string(chip.Fuses.Size), AllNames(chip));
    return text + "flash and page in words, EEPROM in bytes, fuses in bytes; \"-\": none (byte-wise)\n";
}
