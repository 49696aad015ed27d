#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

using TSignature = std::array<std::uint8_t, 3>;

// A chip that fits the board, as its datasheet describes it.
struct TAvrChip {
    const char* Name;
    TSignature Signature;
    std::uint32_t FlashWords;
    // Words per flash page; 0 for a chip that writes each byte as it comes.
    std::uint32_t PageWords;
    // How long a flash write takes before the next instruction: after each
    // byte, or after each page write on a page chip.
    std::uint32_t WriteWaitUs;

    bool Paged() const { return PageWords != 0; }
};

// What three signature bytes say about the chip that answered.
enum class TSignatureKind {
    Known,        // a chip of the table
    Locked,       // 00 01 02: a chip locked in mode 3 shows nothing more
    NotAtmel,     // no Atmel signature: programmed byte by byte, as ever
    UnknownAtmel, // Atmel's, but no chip of the table: never erased
};

struct TChipIdentity {
    TSignatureKind Kind;
    const TAvrChip* Chip; // the table's entry when Kind is Known
};

TChipIdentity IdentifyChip(const TSignature& signature);

// "1E 91 0A".
std::string SignatureText(const TSignature& signature);
// "ATtiny2313 (1E 91 0A), 1024 words, pages of 16" or "..., byte-wise".
std::string ChipDescription(const TAvrChip& chip);

// Every chip of the table.
std::span<const TAvrChip> AvrChips();

// The chip a part name names, as people in the field write it: the full
// name ("ATtiny2313", "AT90S2313"), in any case, with or without "AT", the
// usual short forms ("t2313", "m328p") and the AT90S names without their
// prefix ("2313", "90s2313"). Null when no chip of the table has the name.
const TAvrChip* FindChipByPart(std::string_view part);
// The part's short form: "t2313", "2313".
std::string ShortPartName(const TAvrChip& chip);
// A part name in the short form, whichever way it was written:
// "ATtiny2313", "attiny2313", "tiny2313" and "t2313" all give "t2313".
std::string CanonicalPartName(std::string_view part);
