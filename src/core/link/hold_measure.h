#pragma once

#include "avr_chips.h"
#include "communic.h"

#include <array>
#include <cstdint>
#include <string>

// Finding the shortest hold a board allows: the chip's answers at the
// default hold are the reference, and a shorter hold is good when every
// answer at it matches them.

// How many times Programming Enable and the three signature reads are
// repeated at each hold tried, the default's included.
inline constexpr int kRoundsPerHold = 4;
// The holds tried after the reference at the default, longest first.
// Below a microsecond a line change on most ports takes longer than the
// hold itself.
inline constexpr std::array<std::uint32_t, 6> kTrialHoldsNs = {50000, 25000, 10000, 5000, 2000, 1000};
// The hold chosen is at least this many times the shortest that passed.
inline constexpr std::uint32_t kHoldSafetyFactor = 4;

struct THoldMeasurement {
    // The hold the writing and verification use.
    std::uint32_t PhaseNs = kDefaultPhaseNs;
    // The shortest hold at which every answer matched; 0 when none shorter
    // than the default did.
    std::uint32_t ShortestPassedNs = 0;
    // The next shorter hold, which failed; 0 when every hold tried passed.
    std::uint32_t FailedNs = 0;
    // The answers at the default hold were the same every time.
    bool ReferenceSteady = false;
    // The chip answers at the default hold again after the trials, with
    // the reference signature. When false nothing more may be sent.
    bool InStep = false;
    // The least hold the chip's clock allows as its fuses name it, margin
    // included; no trial goes shorter. 0 when the fuses leave the clock open.
    std::uint32_t FuseFloorNs = 0;
    // The hold is that floor: every trial down to it passed, or it is at
    // the default or longer.
    bool FloorChosen = false;
};

// The least a known chip needs per level: its datasheet asks each clock
// level to last more than two cycles of its clock, and these chips leave
// the factory running at 1 MHz or close to it. 0 for a chip that did not
// name itself.
std::uint32_t ChipShortestPhaseNs(const TAvrChip* chip);

// The hold for a board whose shortest passing hold was `shortestPassedNs`
// (0: none shorter than the default): that times the safety factor, never
// below `chipFloorNs`; the default when nothing shorter passed.
std::uint32_t ChooseHold(std::uint32_t shortestPassedNs, std::uint32_t chipFloorNs);

// Tries ever shorter holds, longest first, down to the first that fails,
// then halves the gap between that and the shortest that passed a few
// times; on a chip that answered Programming Enable with `reference` as its
// signature at the link's hold (the default). No hold shorter than the
// port's shortest level is tried (one byte of an adapter's fastest clock).
// `fuseFloorNs`, when the fuses name the chip's clock: the least hold that
// clock allows. No trial goes below it, and when every trial down to it
// passes it is the hold; a trial that fails above it is the board's own
// limit. A floor at the default or above is the hold, with no trial.
// Without one, on an adapter that clocks the lines from a buffer the holds
// go on below the list, down to a quarter of the chip's floor.
// Leaves the link's hold as it found it; after each failed trial brings the
// chip back in step there.
THoldMeasurement MeasureHold(const TProgrammerLink* link, const TSignature& reference, std::uint32_t fuseFloorNs = 0);

// The hold chosen and why, for the operator.
std::string HoldMeasurementText(const THoldMeasurement& measurement);

// "10 us", "2.5 us".
std::string HoldText(std::uint32_t phaseNs);
