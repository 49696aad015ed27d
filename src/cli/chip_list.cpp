#include "chip_list.h"

#include "avr_chips.h"

#include <algorithm>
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

std::string ChipListText()
{
    std::size_t nameWidth = 4;
    for (const TAvrChip& chip : AvrChips()) nameWidth = std::max(nameWidth, AllNames(chip).size());
    const auto line = [nameWidth](const std::string& name, const std::string& signature, const std::string& flash,
                                  const std::string& page, const std::string& eeprom, const std::string& fuses) {
        char text[256];
        std::snprintf(text, sizeof text, "%-*s  %-9s  %7s  %5s  %6s  %5s\n", static_cast<int>(nameWidth), name.c_str(),
                      signature.c_str(), flash.c_str(), page.c_str(), eeprom.c_str(), fuses.c_str());
        return std::string(text);
    };
    std::string text = line("chip", "signature", "flash", "page", "EEPROM", "fuses");
    for (const TAvrChip& chip : AvrChips())
        text += line(AllNames(chip), SignatureText(chip.Signature), std::to_string(chip.FlashWords()),
                     Figure(chip.PageWords()), Figure(chip.Eeprom.Size), std::to_string(chip.Fuses.Size));
    return text + "flash and page in words, EEPROM in bytes, fuses in bytes; \"-\": none (byte-wise)\n";
}
