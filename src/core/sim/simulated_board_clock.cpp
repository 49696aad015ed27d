#include "sim/simulated_board.h"

// The chip's own clock, for a board that follows it: what the low fuse
// selects, and the shortest clock level the chip sees at that speed.

namespace {

// Serial programming asks each clock level to last more than two of the
// chip's cycles below 12 MHz, three from 12 MHz (every AVR datasheet's
// "Serial Programming" section).
constexpr std::uint64_t kThreeCyclesFromHz = 12000000;
constexpr std::uint64_t kNsPerSecond = 1000000000;

} // namespace

void SimulatedBoard::FollowTheChipsClock(std::uint64_t boardClockHz)
{
    // The data line's history starts here, as with the other limits.
    if (!LimitsInPlay()) lineDelay_.Restart(miso_);
    boardClockHz_ = boardClockHz;
}

std::uint64_t SimulatedBoard::ChipClockHz() const
{
    const ClockFigures& clock = chip_.clock;
    if (boardClockHz_ == 0 || !clock.Known()) return 0;
    const std::uint8_t low = fuses_[0];
    const std::uint32_t internal = clock.internalHz[low & clock.ckselMask];
    const std::uint64_t hz = internal != 0 ? internal : boardClockHz_;
    const bool divided = clock.ckdiv8.Exists() && (fuses_[clock.ckdiv8.byte] & clock.ckdiv8.mask) == 0;
    return divided ? hz / 8 : hz;
}

std::uint64_t SimulatedBoard::ShortestChipPhaseNs() const
{
    if (limits_.shortestChipPhaseNs != 0) return limits_.shortestChipPhaseNs;
    const std::uint64_t hz = ChipClockHz();
    if (hz == 0) return 0;
    const std::uint64_t cycles = hz >= kThreeCyclesFromHz ? 3 : 2;
    return (cycles * kNsPerSecond + hz - 1) / hz;
}
