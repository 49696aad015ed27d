#include "window_arguments.h"

#include "environment_settings.h"

#include <stdexcept>

namespace {

constexpr char kHoldOption[] = "--hold-us";

} // namespace

TWindowArguments WindowArgumentsFrom(const std::vector<std::string>& arguments)
{
    TWindowArguments taken;
    const std::string joined = std::string(kHoldOption) + "=";
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        if (arguments[i] == kHoldOption && i + 1 < arguments.size()) taken.Hold = arguments[++i];
        else if (arguments[i].starts_with(joined)) taken.Hold = arguments[i].substr(joined.size());
    }
    return taken;
}

void ApplyHoldArgument(const std::string& hold, TLoadSettings& settings)
{
    if (hold == kMeasuredHold) {
        settings.MeasureHold = true;
        return;
    }
    const std::optional<std::uint32_t> phaseNs = PhaseNsFromHoldUs(hold);
    if (!phaseNs) throw std::invalid_argument(HoldTimeRefusal(kHoldOption, hold));
    settings.MeasureHold = false;
    settings.PhaseNs = *phaseNs;
}
