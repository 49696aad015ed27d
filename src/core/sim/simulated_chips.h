#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Where a fuse bit sits: its byte (0 low, 1 high, 2 extended) and its mask;
// no byte when the chip has no such bit.
struct FuseBitPlace {
    int byte = -1;
    std::uint8_t mask = 0;

    bool Exists() const { return byte >= 0; }
};

// How a chip takes its lock and fuse instructions, from its datasheet's
// serial programming instruction set.
enum class FuseInstructions {
    // The megaAVR and tinyAVR: 0x58 0x00 reads the lock byte, 0xAC 0xE0
    // writes it; 0x50/0x58 read the fuse bytes, 0xAC 0xA0/0xA8/0xA4 write them.
    Standard,
    // The AT90S family: lock bits written as 0xAC, 1111 1 LB2 LB1 1; nothing
    // reads them, no fuse instruction is played.
    At90s,
    // The ATtiny12 and ATtiny15: lock bits written as 0xAC, 111x x21x (the
    // chip looks at the first three bits and takes the lock bits from bits
    // 2-1), read back by 0x58 in bits 2-1; the fuse byte read by 0x50 and
    // written by 0xAC, 101x xxxx.
    Tiny12,
    // The ATtiny22: lock bits written as the ATtiny12's; 0x58 reads
    // 12Sx xxxR (lock bits 1 and 2, SPIEN, RCEN); RCEN written by 0xAC,
    // 1011 111R; nothing else.
    Tiny22,
};

// The fuses and lock bits as the serial instructions reach them.
struct FuseFigures {
    // Fuse bytes the chip has (low, high, extended in that order); 0 for a
    // chip whose fuses the board does not offer (the AT90S family).
    std::size_t bytes = 0;
    std::array<std::uint8_t, 3> factory{0xFF, 0xFF, 0xFF};
    // The bits each byte uses; the others read back as 1.
    std::array<std::uint8_t, 3> used{0, 0, 0};
    // The lock bits the chip has, as the board keeps them whatever the
    // chip's own read-back layout: lock bits 1 and 2 in bits 0 and 1, the
    // boot lock bits above them.
    std::uint8_t lockUsed = 0x03;
    // t_WD_FUSE: the least time from a fuse or lock write to the next
    // instruction.
    std::uint64_t writeWaitNs = 0;
    // The bits that decide whether this programmer still reaches the chip,
    // and EESAVE, which keeps the EEPROM through a Chip Erase.
    FuseBitPlace spien;
    FuseBitPlace rstdisbl;
    FuseBitPlace dwen;
    FuseBitPlace eesave;
    FuseInstructions format = FuseInstructions::Standard;
};

// The chip's own clock as its low fuse selects it, for a board that follows
// it: the internal oscillators by CKSEL value (the low fuse's bits under
// `ckselMask`), CKDIV8 where the chip has it. A CKSEL value with no
// internal oscillator here clocks the chip from the board (its crystal or
// clock). A chip with no figures (the AT90S family) has no clock of its
// own the board follows.
struct ClockFigures {
    std::uint8_t ckselMask = 0;
    std::array<std::uint32_t, 16> internalHz{};
    FuseBitPlace ckdiv8;

    bool Known() const { return ckselMask != 0; }
};

// What the simulated board knows of a chip it plays. The board keeps these
// figures apart from the programmer's own chip table on purpose, written
// from the chips' datasheets: a wrong figure on either side then shows up
// as a failing test instead of two copies agreeing on a mistake.
struct SimulatedChip {
    std::string shortName;  // as named behind "sim:", e.g. "tiny2313"; empty for a chip of a test's own
    std::string name;       // e.g. "ATtiny2313"
    std::array<std::uint8_t, 3> signature;
    std::size_t flashWords;
    // Words in a page of the page buffer, a power of two; 0 for a chip that
    // stores each byte as it is written.
    std::size_t pageWords;
    // The least time from a flash write (a byte on a byte-wise chip, a page
    // on a page chip) to the next instruction.
    std::uint64_t writeWaitNs;
    // Lock mode 3 hides the signature: the AT90S chips then answer 00 01 02.
    // Their successors show it also when locked.
    bool lockHidesSignature;
    // The EEPROM: its bytes (0 for none), its page in bytes (0 for one
    // written a byte at a time) and the least time from a write to the
    // next instruction.
    std::size_t eepromBytes = 0;
    std::size_t eepromPageBytes = 0;
    std::uint64_t eepromWaitNs = 0;
    FuseFigures fuses{};
    ClockFigures clock{};

    bool IsPaged() const { return pageWords != 0; }
};

// Every chip the board can play, the AT90S family first.
const std::vector<SimulatedChip>& SimulatedChips();
// The chip of plain "sim": the AT90S2313.
const SimulatedChip& DefaultSimulatedChip();
// The chip whose short name or full name is `name` (either case); null
// when there is none.
const SimulatedChip* FindSimulatedChip(std::string_view name);
// The short names, comma-separated, for a message that lists them.
std::string SimulatedChipNames();
