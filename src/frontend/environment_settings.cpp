#include "environment_settings.h"

#include "platform/system_text.h"

#include <charconv>
#include <stdexcept>

namespace {

// Longer than this helps no adapter, and a whole flash would take days.
constexpr std::uint32_t kLongestHoldUs = 1000000;
// Shorter is for a board that has been measured; the job checks every
// byte it writes at it, and keeps the rest at the default.
constexpr std::uint32_t kShortestHoldUs = 1;

std::string Variable(const std::string& name) { return platform::EnvironmentText(name.c_str()); }

} // namespace

std::optional<std::uint32_t> PhaseNsFromHoldUs(const std::string& text)
{
    std::uint32_t us = 0;
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, us);
    if (text.empty() || error != std::errc{} || stop != end) return std::nullopt;
    if (us < kShortestHoldUs || us > kLongestHoldUs) return std::nullopt;
    return us * 1000;
}

std::string HoldTimeRefusal(const std::string& source, const std::string& text)
{
    return source + " \"" + text + "\" refused: the hold time is a whole number of microseconds from "
           + std::to_string(kShortestHoldUs) + " to " + std::to_string(kLongestHoldUs) + ", or " + kMeasuredHold
           + " to measure the board";
}

std::optional<bool> ModemLinesOnlyFrom(const std::string& text)
{
    if (text == kModemLines) return true;
    if (text == kAutoLines) return false;
    return std::nullopt;
}

std::string LinesRefusal(const std::string& source, const std::string& text)
{
    return source + " \"" + text + "\" refused: " + kModemLines + " (one modem line a call) or " + kAutoLines
           + " (an FTDI FT232R clocks the lines from a buffer)";
}

std::optional<TResetWiring> ResetWiringFrom(const std::string& text)
{
    if (text == kJumperReset) return TResetWiring::Jumper;
    if (text == kTxdReset) return TResetWiring::Txd;
    if (text == kInvertedTxdReset) return TResetWiring::InvertedTxd;
    return std::nullopt;
}

std::string ResetRefusal(const std::string& source, const std::string& text)
{
    return source + " \"" + text + "\" refused: " + kTxdReset + " (RESET on TXD, a break holds it low), "
           + kInvertedTxdReset + " (the same inverted) or " + kJumperReset + " (JP2, moved at each prompt)";
}

TLoadSettings SettingsFromEnvironment(THoldFromEnvironment readHold)
{
    TLoadSettings settings;
    for (const char* port : {"COM1", "COM2", "COM3", "COM4"})
        if (std::string target = Variable(std::string("TARNWICK_") + port); !target.empty())
            settings.PortTargets[port] = std::move(target);
    settings.TracePath = Variable(kTraceVariable);
    const std::string hold = readHold == THoldFromEnvironment::Read ? Variable(kHoldVariable) : std::string();
    if (hold == kMeasuredHold) {
        settings.MeasureHold = true;
    } else if (!hold.empty()) {
        const std::optional<std::uint32_t> phaseNs = PhaseNsFromHoldUs(hold);
        if (!phaseNs) throw std::invalid_argument(HoldTimeRefusal(kHoldVariable, hold));
        settings.PhaseNs = *phaseNs;
    }
    if (const std::string lines = Variable(kLinesVariable); !lines.empty()) {
        const std::optional<bool> modemOnly = ModemLinesOnlyFrom(lines);
        if (!modemOnly) throw std::invalid_argument(LinesRefusal(kLinesVariable, lines));
        settings.ModemLinesOnly = *modemOnly;
    }
    if (const std::string reset = Variable(kResetVariable); !reset.empty()) {
        const std::optional<TResetWiring> wiring = ResetWiringFrom(reset);
        if (!wiring) throw std::invalid_argument(ResetRefusal(kResetVariable, reset));
        settings.Reset = *wiring;
    }
    return settings;
}

std::optional<std::string> PortFromEnvironment()
{
    std::string port = Variable(kPortVariable);
    if (port.empty()) return std::nullopt;
    return port;
}
