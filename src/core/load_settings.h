#pragma once

#include "communic.h"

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
    // How long each level on the programming lines is held.
    std::uint32_t PhaseNs = kDefaultPhaseNs;
    // The chip the operator expects; when the signature names another, the
    // job stops before it erases or reads anything. Any chip when null.
    const TAvrChip* ExpectedChip = nullptr;
    // A Load goes as far as the erase, checks all it can, and stops there.
    bool DryRun = false;
};
