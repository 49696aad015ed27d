#include "sim/simulated_board.h"

#include "platform/time_source.h"

// How the board's limits stand between the host's lines and the chip: the
// slow level converters and the chip's slow clock.

void SimulatedBoard::SetLimits(const BoardLimits& limits)
{
    // The data line's history starts here: until now nothing kept it.
    if (!LimitsInPlay()) lineDelay_.Restart(miso_);
    limits_ = limits;
    lineDelay_.SetDelay(limits.lineDelayNs);
}

// Without limits every change reaches the chip at once, and the lines cost
// no clock reading.
bool SimulatedBoard::LimitsInPlay() const
{
    return limits_.lineDelayNs != 0 || ShortestChipPhaseNs() != 0 || !lineDelay_.Idle();
}

// A change of the host's reaches the chip one delay later, after every
// change made before it.
void SimulatedBoard::PassThroughConverters(LineDelay::Line line, bool asserted)
{
    const std::uint64_t now = HostNow();
    DeliverDue(now);
    lineDelay_.Send(line, asserted, now);
    DeliverDue(now);
}

// The chip's data line as the host sees it now: as it stood one delay ago.
bool SimulatedBoard::DataThroughConverters()
{
    const std::uint64_t now = HostNow();
    DeliverDue(now);
    return lineDelay_.DataSeenAt(now);
}

// Delivers what has reached the chip by now.
void SimulatedBoard::Settle()
{
    if (LimitsInPlay()) DeliverDue(HostNow());
}

void SimulatedBoard::DeliverDue(std::uint64_t nowNs)
{
    while (const std::optional<LineDelay::Change> change = lineDelay_.TakeDue(nowNs)) {
        deliveringNs_ = change->dueNs;
        Reach(change->line, change->asserted);
    }
    deliveringNs_.reset();
}

void SimulatedBoard::Reach(LineDelay::Line line, bool asserted)
{
    if (line == LineDelay::Line::Rts) ReachRts(asserted);
    else dtr_ = asserted;
}

// RTS asserted holds the clock low.
void SimulatedBoard::ReachRts(bool asserted)
{
    const bool clockIsHigh = !asserted;
    if (clockIsHigh == chipClockHigh_ || !SeesClockEdge()) return;
    chipClockHigh_ = clockIsHigh;
    if (!ChipListens()) return;
    if (clockIsHigh) OnClockRise();
    else OnClockFall();
}

// A slow chip does not see an edge that comes too soon after the last one
// it saw: the level between them was too short for its own clock.
bool SimulatedBoard::SeesClockEdge()
{
    const std::uint64_t shortestNs = ShortestChipPhaseNs();
    if (shortestNs == 0) return true;
    const std::uint64_t now = ChipNow();
    if (lastEdgeNs_ && now - *lastEdgeNs_ < shortestNs) {
        outOfStep_ = true; // a pulse is lost to the chip's count of bits
        return false;
    }
    lastEdgeNs_ = now;
    return true;
}

// The chip's now: when the change it is acting on reached it.
std::uint64_t SimulatedBoard::ChipNow() const
{
    return deliveringNs_ ? *deliveringNs_ : HostNow();
}

// The host's now: the monotonic clock, or the time an adapter gave.
std::uint64_t SimulatedBoard::HostNow() const
{
    return hostNowNs_ ? *hostNowNs_ : platform::MonotonicNs();
}

void SimulatedBoard::SetMiso(bool level)
{
    miso_ = level;
    if (LimitsInPlay()) lineDelay_.RecordData(level, ChipNow());
}
