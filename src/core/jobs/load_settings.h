#pragma once

#include "communic.h"
#include "platform/board_wiring.h"

#include <cstdint>
#include <map>
#include <string>

// What a front end read from its environment and options, once, for the
// Load job. Nothing below the front ends reads the environment.
struct TLoadSettings {
    // What "COM1".."COM4" stand for, where the operator said: a device
    // path, "sim" or "sim:...". A port missing here is the platform's
    // default device for that name.
    std::map<std::string, std::string> PortTargets;
    // The file that records the programming lines; none when empty.
    std::string TracePath;
    // How long each level is held while the flash and the EEPROM are
    // written, verified or read (read twice below kDefaultPhaseNs).
    // Finding and erasing the chip, fuses and lock bits are held at least
    // kDefaultPhaseNs.
    std::uint32_t PhaseNs = kDefaultPhaseNs;
    // Before a Chip Erase, the job measures the shortest hold the board
    // allows and writes and verifies at a safe multiple of it; when the
    // writing fails there, it writes everything once more at the default.
    bool MeasureHold = false;
    // The chip the operator expects; when the signature names another, the
    // job stops before it erases or reads anything. Any chip when null.
    const TAvrChip* ExpectedChip = nullptr;
    // A Load goes as far as the erase, checks all it can, and stops there.
    bool DryRun = false;
    // The modem lines one call at a time, even on an FTDI FT232R that could
    // clock them from a buffer (--lines modem, TARNWICK_LINES=modem).
    bool ModemLinesOnly = false;
    // Where the chip's RESET comes from: jumper JP2, which the operator
    // moves at each prompt, or TXD on a cable that drives it (--reset txd
    // or !txd, TARNWICK_RESET), which the job moves itself, asking nothing.
    TResetWiring Reset = TResetWiring::Jumper;
};
