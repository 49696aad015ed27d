#pragma once

#include "load_settings.h"

#include <optional>
#include <string>
#include <vector>

// What a window takes from its command line, read once at start: the
// hold, as the command line gives it (`--hold-us auto` or `--hold-us N`,
// or `--hold-us=...`), which then stands over TARNWICK_HOLD_US. The Start
// menu's and the desktop's "Tarnwick (measured hold)" start the window
// with `--hold-us auto`. Other arguments are left to the window system.
struct TWindowArguments {
    std::optional<std::string> Hold; // the text after --hold-us, as given
};

TWindowArguments WindowArgumentsFrom(const std::vector<std::string>& arguments);

// Puts a hold given on the window's command line into `settings`. Throws
// std::invalid_argument, with a message for the operator, for a hold that
// may not be used.
void ApplyHoldArgument(const std::string& hold, TLoadSettings& settings);
