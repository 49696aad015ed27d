// The chips that fit the board. Figures from each chip's datasheet: the
// signature bytes, the memories' sizes, pages and write times of serial
// programming, the erase time and the factory's fuses.

#include "avr_chips.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <iterator>

namespace {

constexpr std::uint8_t kAtmel = 0x1E;
constexpr std::uint32_t kByteWriteWaitUs = 4000;
constexpr std::uint32_t kPageWriteWaitUs = 4500;
// The erase is waited out longer than any chip of the family needs.
constexpr std::uint32_t kAt90sEraseWaitUs = 20000;
constexpr std::array<std::uint8_t, 3> kNoFuses{0xFF, 0xFF, 0xFF};

constexpr TAvrChip At90s(const char* name, std::uint8_t family, std::uint8_t part, std::uint32_t flashWords,
                         std::uint32_t eepromBytes)
{
    return {name, "", {kAtmel, family, part}, {flashWords, 0, kByteWriteWaitUs}, {eepromBytes, 0, kByteWriteWaitUs},
            {0, 0, 0}, {1, 0, kByteWriteWaitUs}, kAt90sEraseWaitUs, kNoFuses, {}};
}

// The AT90S family programs each byte as it comes; its successors in the
// same package fill a page buffer and write it whole.
constexpr TAvrChip kChips[] = {
    At90s("AT90S1200", 0x90, 0x01, 512, 64),
    At90s("AT90S2313", 0x91, 0x01, 1024, 128),
    At90s("AT90S2323", 0x91, 0x02, 1024, 128),
    At90s("AT90S2343", 0x91, 0x03, 1024, 128),
    At90s("AT90S2333", 0x91, 0x05, 1024, 128),
    At90s("AT90S4414", 0x92, 0x01, 2048, 256),
    At90s("AT90S4434", 0x92, 0x02, 2048, 256),
    At90s("AT90S4433", 0x92, 0x03, 2048, 256),
    At90s("AT90S8515", 0x93, 0x01, 4096, 512),
    At90s("AT90S8535", 0x93, 0x03, 4096, 512),
    {"ATtiny2313", "ATtiny2313A", {kAtmel, 0x91, 0x0A}, {1024, 16, kPageWriteWaitUs}, {128, 4, 4000},
     {3, 0, kPageWriteWaitUs}, {1, 0, kPageWriteWaitUs}, kAt90sEraseWaitUs, {0x64, 0xDF, 0xFF}, {}},
    {"ATtiny4313", "", {kAtmel, 0x92, 0x0D}, {2048, 32, kPageWriteWaitUs}, {256, 4, 4000},
     {3, 0, kPageWriteWaitUs}, {1, 0, kPageWriteWaitUs}, kAt90sEraseWaitUs, {0x64, 0xDF, 0xFF}, {}},
};

constexpr TSignature kLockedSignature{0x00, 0x01, 0x02};

bool StartsWith(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

} // namespace

// Lower case, without "AT", the families shortened as in "t2313" and
// "m328p", and the AT90S chips by their number alone.
std::string CanonicalPartName(std::string_view part)
{
    std::string name(part);
    std::transform(name.begin(), name.end(), name.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (StartsWith(name, "at")) name.erase(0, 2);
    if (StartsWith(name, "tiny")) name.replace(0, 4, "t");
    else if (StartsWith(name, "mega")) name.replace(0, 4, "m");
    else if (StartsWith(name, "90s")) name.erase(0, 3);
    return name;
}

TChipIdentity IdentifyChip(const TSignature& signature)
{
    for (const TAvrChip& chip : kChips)
        if (chip.Signature == signature) return {TSignatureKind::Known, &chip};
    if (signature == kLockedSignature) return {TSignatureKind::Locked, nullptr};
    if (signature[0] != kAtmel) return {TSignatureKind::NotAtmel, nullptr};
    return {TSignatureKind::UnknownAtmel, nullptr};
}

std::string SignatureText(const TSignature& signature)
{
    char text[16];
    std::snprintf(text, sizeof text, "%02X %02X %02X", signature[0], signature[1], signature[2]);
    return text;
}

std::string ChipDescription(const TAvrChip& chip)
{
    std::string text = std::string(chip.Name) + " (" + SignatureText(chip.Signature) + "), "
                       + std::to_string(chip.FlashWords()) + " words, ";
    return text + (chip.Paged() ? "pages of " + std::to_string(chip.PageWords()) : std::string("byte-wise"));
}

std::span<const TAvrChip> AvrChips() { return kChips; }

std::vector<std::string> ChipNames(const TAvrChip& chip)
{
    std::vector<std::string> names{chip.Name};
    std::string others = chip.OtherNames;
    for (std::size_t start = 0; start < others.size();) {
        const std::size_t end = std::min(others.find(' ', start), others.size());
        if (end > start) names.push_back(others.substr(start, end - start));
        start = end + 1;
    }
    return names;
}

const TAvrChip* FindChipByPart(std::string_view part)
{
    const std::string wanted = CanonicalPartName(part);
    if (wanted.empty()) return nullptr;
    for (const TAvrChip& chip : kChips)
        for (const std::string& name : ChipNames(chip))
            if (CanonicalPartName(name) == wanted) return &chip;
    return nullptr;
}

std::string ShortPartName(const TAvrChip& chip) { return CanonicalPartName(chip.Name); }
