#include "time_left.h"

#include "load_estimate.h"
#include "platform/time_source.h"

namespace {

// Until this share is done, the pace says less than the model.
constexpr double kPaceFrom = 0.05;

bool SaysWorkIsUnderWay(const std::string& text) { return text.size() >= 3 && text.ends_with("..."); }

} // namespace

std::uint64_t TimeLeftNs(std::uint64_t estimateNs, std::uint64_t elapsedNs, double done)
{
    if (done >= 1) return 0;
    if (done < 0) done = 0;
    if (done < kPaceFrom || elapsedNs == 0)
        return static_cast<std::uint64_t>(static_cast<double>(estimateNs) * (1 - done));
    return static_cast<std::uint64_t>(static_cast<double>(elapsedNs) * (1 - done) / done);
}

void TPassesTimeLeft::Begin(std::uint64_t estimateNs, std::uint64_t nowNs)
{
    estimateNs_ = estimateNs;
    beganNs_ = nowNs;
    pass_ = 0;
    position_ = 0;
    said_ = Saying(nowNs);
}

bool TPassesTimeLeft::Moved(int position, std::uint64_t nowNs)
{
    if (position < position_ && pass_ == 0) pass_ = 1;
    position_ = position;
    std::string saying = Saying(nowNs);
    if (saying == said_) return false;
    said_ = std::move(saying);
    return true;
}

std::string TPassesTimeLeft::Saying(std::uint64_t nowNs) const
{
    if (estimateNs_ < kTimeLeftShownFromNs) return {};
    const double done = (pass_ + position_ / 100.0) / 2;
    return DurationText(TimeLeftNs(estimateNs_, nowNs - beganNs_, done)) + " left";
}

void TTimeTellingFrontEnd::SetStatusText(const std::string& text)
{
    if (!SaysWorkIsUnderWay(text)) {
        underWay_.clear();
        window_.SetStatusText(text);
        return;
    }
    underWay_ = text;
    ShowUnderWay();
}

void TTimeTellingFrontEnd::ShowUnderWay()
{
    const std::string left = timeLeft_.Said();
    window_.SetStatusText(left.empty() ? underWay_ : underWay_ + " " + left);
}

void TTimeTellingFrontEnd::SetProgress(int position)
{
    window_.SetProgress(position);
    if (timeLeft_.Moved(position, platform::MonotonicNs()) && !underWay_.empty()) ShowUnderWay();
}

void TTimeTellingFrontEnd::SetErrorText(const std::string& text)
{
    underWay_.clear();
    window_.SetErrorText(text);
}

void TTimeTellingFrontEnd::ReportDifference(std::uint32_t wordAddress, std::uint16_t inChip, std::uint16_t inFile,
                                            std::uint16_t namedMask)
{
    underWay_.clear();
    window_.ReportDifference(wordAddress, inChip, inFile, namedMask);
}

void TTimeTellingFrontEnd::PassBegins(const std::string& what, std::uint64_t waitsNs, std::uint32_t phaseNs)
{
    timeLeft_.Begin(waitsNs, platform::MonotonicNs());
    window_.PassBegins(what, waitsNs, phaseNs);
}
