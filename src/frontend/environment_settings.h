#pragma once

#include "load_settings.h"

#include <cstdint>
#include <optional>
#include <string>

// The variables through which the operator configures a Load.
inline constexpr char kTraceVariable[] = "TARNWICK_TRACE";
inline constexpr char kHoldVariable[] = "TARNWICK_HOLD_US";
inline constexpr char kPortVariable[] = "TARNWICK_PORT";
inline constexpr char kLinesVariable[] = "TARNWICK_LINES";
inline constexpr char kResetVariable[] = "TARNWICK_RESET";

// Whether TARNWICK_HOLD_US is read: not where the command line gave a
// hold of its own, which then stands whatever the variable holds.
enum class THoldFromEnvironment { Read, Ignored };

// TARNWICK_COM1..TARNWICK_COM4, TARNWICK_TRACE, TARNWICK_HOLD_US,
// TARNWICK_LINES and TARNWICK_RESET, read once. Throws
// std::invalid_argument, with a message for the operator, when
// TARNWICK_HOLD_US is read and holds no hold time that may be used,
// TARNWICK_LINES no way of driving the lines, or TARNWICK_RESET no wiring.
TLoadSettings SettingsFromEnvironment(THoldFromEnvironment hold = THoldFromEnvironment::Read);

// The port the command line uses when none is named (TARNWICK_PORT);
// nothing when the variable is unset or empty.
std::optional<std::string> PortFromEnvironment();

// How the lines are driven (--lines, TARNWICK_LINES): "modem", one modem
// line a call even on an FTDI adapter that could clock them from a buffer;
// "auto", from a buffer where the adapter can. True for "modem", false for
// "auto", nothing for any other text.
inline constexpr char kModemLines[] = "modem";
inline constexpr char kAutoLines[] = "auto";
std::optional<bool> ModemLinesOnlyFrom(const std::string& text);
std::string LinesRefusal(const std::string& source, const std::string& text);

// Where RESET comes from (--reset, TARNWICK_RESET): "jumper", JP2 moved at
// each prompt (the default); "txd", TXD on a cable, a break holding RESET
// low; "!txd", the same inverted. Nothing for any other text.
inline constexpr char kJumperReset[] = "jumper";
inline constexpr char kTxdReset[] = "txd";
inline constexpr char kInvertedTxdReset[] = "!txd";
std::optional<TResetWiring> ResetWiringFrom(const std::string& text);
std::string ResetRefusal(const std::string& source, const std::string& text);

// The hold that asks the job to measure the board: --hold-us auto.
inline constexpr char kMeasuredHold[] = "auto";

// The phase time in nanoseconds for a hold time given in whole
// microseconds; nothing when `text` is not a number of 1 to 1,000,000.
std::optional<std::uint32_t> PhaseNsFromHoldUs(const std::string& text);

// What to tell the operator about a refused hold time from `source`
// ("--hold-us" or "TARNWICK_HOLD_US").
std::string HoldTimeRefusal(const std::string& source, const std::string& text);
