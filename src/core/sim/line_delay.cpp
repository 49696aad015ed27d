#include "sim/line_delay.h"

#include <algorithm>

void LineDelay::Restart(bool dataLevel)
{
    pending_.clear();
    dataChanges_.clear();
    dataBase_ = dataLevel;
}

void LineDelay::Send(Line line, bool asserted, std::uint64_t nowNs)
{
    std::uint64_t due = nowNs + delayNs_;
    // A delay shortened meanwhile must not let this change overtake one
    // still on its way.
    if (!pending_.empty()) due = std::max(due, pending_.back().dueNs);
    pending_.push_back({due, line, asserted});
}

std::optional<LineDelay::Change> LineDelay::TakeDue(std::uint64_t nowNs)
{
    if (pending_.empty() || pending_.front().dueNs > nowNs) return std::nullopt;
    const Change change = pending_.front();
    pending_.pop_front();
    return change;
}

void LineDelay::RecordData(bool level, std::uint64_t chipNs)
{
    // A change the chip makes at chipNs is delivered no later than the
    // host's present, so no later reading asks about a time before
    // chipNs - delay: what came before that only matters as a level.
    if (chipNs >= delayNs_) ForgetDataBefore(chipNs - delayNs_);
    const bool current = dataChanges_.empty() ? dataBase_ : dataChanges_.back().second;
    if (level != current) dataChanges_.emplace_back(chipNs, level);
}

bool LineDelay::DataSeenAt(std::uint64_t hostNs)
{
    if (hostNs < delayNs_) return dataBase_;
    ForgetDataBefore(hostNs - delayNs_);
    return dataBase_;
}

void LineDelay::ForgetDataBefore(std::uint64_t ns)
{
    while (!dataChanges_.empty() && dataChanges_.front().first <= ns) {
        dataBase_ = dataChanges_.front().second;
        dataChanges_.pop_front();
    }
}
