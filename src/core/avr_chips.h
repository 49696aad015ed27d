#pragma once

#include <array>
#include <cstdint>
#include <string>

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
