// The chips that fit the board. Figures from each chip's datasheet: the
// signature bytes, the flash size, the page size and the flash write time
// of serial programming.

#include "avr_chips.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <iterator>

namespace {

constexpr std::uint8_t kAtmel = 0x1E;
constexpr std::uint32_t kByteWriteWaitUs = 4000;
constexpr std::uint32_t kPageWriteWaitUs = 4500;

// The AT90S family programs each byte as it comes; its successors in the
// same package fill a page buffer and write it whole.
constexpr TAvrChip kChips[] = {
    {"AT90S1200", {kAtmel, 0x90, 0x01}, 512, 0, kByteWriteWaitUs},
    {"AT90S2313", {kAtmel, 0x91, 0x01}, 1024, 0, kByteWriteWaitUs},
    {"AT90S2323", {kAtmel, 0x91, 0x02}, 1024, 0, kByteWriteWaitUs},
    {"AT90S2343", {kAtmel, 0x91, 0x03}, 1024, 0, kByteWriteWaitUs},
    {"AT90S2333", {kAtmel, 0x91, 0x05}, 1024, 0, kByteWriteWaitUs},
    {"AT90S4414", {kAtmel, 0x92, 0x01}, 2048, 0, kByteWriteWaitUs},
    {"AT90S4434", {kAtmel, 0x92, 0x02}, 2048, 0, kByteWriteWaitUs},
    {"AT90S4433", {kAtmel, 0x92, 0x03}, 2048, 0, kByteWriteWaitUs},
    {"AT90S8515", {kAtmel, 0x93, 0x01}, 4096, 0, kByteWriteWaitUs},
    {"AT90S8535", {kAtmel, 0x93, 0x03}, 4096, 0, kByteWriteWaitUs},
    // The ATtiny2313A answers with the ATtiny2313's signature.
    {"ATtiny2313", {kAtmel, 0x91, 0x0A}, 1024, 16, kPageWriteWaitUs},
    {"ATtiny4313", {kAtmel, 0x92, 0x0D}, 2048, 32, kPageWriteWaitUs},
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
                       + std::to_string(chip.FlashWords) + " words, ";
    return text + (chip.Paged() ? "pages of " + std::to_string(chip.PageWords) : std::string("byte-wise"));
}

std::span<const TAvrChip> AvrChips() { return kChips; }

const TAvrChip* FindChipByPart(std::string_view part)
{
    const std::string wanted = CanonicalPartName(part);
    if (wanted.empty()) return nullptr;
    for (const TAvrChip& chip : kChips)
        if (CanonicalPartName(chip.Name) == wanted) return &chip;
    return nullptr;
}

std::string ShortPartName(const TAvrChip& chip) { return CanonicalPartName(chip.Name); }
