#pragma once

#include "sim/simulated_chips.h"

#include <optional>
#include <string>
#include <string_view>

// A port target that names the simulated board: which chip sits on it and
// where its flash is kept.
//
//   sim                 an AT90S2313, flash in memory
//   sim:FILE            an AT90S2313, flash kept in FILE
//   sim:CHIP            CHIP, flash in memory
//   sim:CHIP:FILE       CHIP, flash kept in FILE
//
// "sim-ft232r" in place of "sim" puts a simulated FT232R in synchronous
// bit-bang mode between the program and the board: "sim-ft232r:CHIP:FILE"
// and the rest as above.
//
// CHIP is a short name (90s1200, 90s2313, 90s2323, 90s2343, 90s2333,
// 90s4414, 90s4433, 90s4434, 90s8515, 90s8535, tiny2313, tiny2313a,
// tiny4313) or the full name (ATtiny2313), in either case.
//
// A chip name wins over a file name: "sim:tiny2313" is the chip, never a
// file of that name ("sim:./tiny2313" is the file). Whatever follows
// "sim:" that is no chip name is a file, colons and all, as it always was
// ("sim:/tmp/a:b" keeps its flash in "/tmp/a:b"), with one exception: a
// plain word of two or more letters and digits followed by a colon is
// taken as a chip name, so that a mistyped chip ("sim:tiny2312:/tmp/f") is
// refused with its name instead of quietly becoming an AT90S2313 with an
// odd file; so is a plain word alone that is written as a part name is, a
// family and a digit ("sim:m168", "sim:attiny26"), while "sim:myflash" is
// a file. A single letter and a colon is a Windows drive: "sim:C:\f.bin"
// is a file.
struct SimTarget {
    const SimulatedChip* chip;
    std::string flashFile; // empty: the flash lives in memory
    bool behindFt232r = false;
};

// True for "sim", "sim-ft232r" and anything that starts with "sim:" or
// "sim-ft232r:".
bool NamesSimulatedBoard(std::string_view target);

// Reads a target that names the simulated board. Returns nothing when it
// names no simulated board, or when it names a chip the board does not know;
// then `whyNot` (when given) says which name and lists the known ones.
std::optional<SimTarget> ParseSimTarget(std::string_view target, std::string* whyNot = nullptr);
