#pragma once

#include "fuse_values.h"
#include "platform/board_wiring.h"

#include <cstdint>
#include <optional>
#include <string>

struct TAvrChip;

enum class TCliCommand { Write, Verify, Read, Erase, Info, Fuses, Chips, Help, Version };

// What the command line asked for.
struct TCliOptions {
    TCliCommand Command = TCliCommand::Help;
    std::string File;         // the flash's file: write, verify and read
    std::string EepromFile;   // the EEPROM's file (--eeprom)
    std::string Port;         // empty: none was named
    const TAvrChip* Part = nullptr; // the chip -p names, if any
    bool AnswerPrompts = false;
    bool Quiet = false;
    bool Verbose = false;
    bool DryRun = false;
    std::optional<std::string> TracePath;
    std::optional<std::uint32_t> PhaseNs;
    // --hold-us auto: measure the board.
    bool MeasureHold = false;
    // --lines modem / auto; nothing when not given.
    std::optional<bool> ModemLinesOnly;
    // --reset txd, !txd or jumper; nothing when not given.
    std::optional<TResetWiring> Reset;
    std::uint32_t Words = 1024;
    // fuses: the bytes to write (--low, --high, --ext, --lock); none reads.
    TFuseValues FuseWrites;
    bool UnsafeFuses = false;
};

struct TCliParse {
    std::optional<TCliOptions> Options;
    std::string Error; // for the operator when Options is empty
};

TCliParse ParseCommandLine(int argc, const char* const argv[]);

// The usage text that --help prints.
std::string UsageText();
