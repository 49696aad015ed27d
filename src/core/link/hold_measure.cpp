#include "hold_measure.h"

#include "platform/pin_stream.h"

#include <algorithm>
#include <vector>
#include <cstdio>

namespace {

constexpr std::uint32_t kKnownChipShortestPhaseNs = 2000;

// A chip a clock pulse out of step finds its frame again within one
// instruction's worth of single pulses.
constexpr int kResynchronisingAttempts = 32;

// Near the first failure the gap between the shortest hold that passed and
// the one that failed is halved this many times, to a tenth of a
// microsecond, so that the hold chosen is not the coarse list's next step.
constexpr int kFinerSteps = 3;
constexpr std::uint32_t kFinestStepNs = 100;

// Programming Enable answered and the signature read back as `reference`,
// every round.
bool AnswersSteadily(const TProgrammerLink* link, const TSignature& reference)
{
    for (int round = 0; round < kRoundsPerHold; ++round) {
        if (StopWasRequested(link)) return false;
        if (SendProgrammingEnable(link) != kChipAnswered || ReadSignature(link) != reference) return false;
    }
    return true;
}

// A chip a pulse or more out of step with the instructions: one more clock
// pulse, then Programming Enable again, until its 0x53 echoes. The later
// datasheets ask for a pulse on RESET instead, which this board only gives
// when the operator moves JP2; a chip that does not come back this way is
// left for the operator to reset.
bool BringBackInStep(const TProgrammerLink* link, const TSignature& reference)
{
    for (int attempt = 0; attempt < kResynchronisingAttempts && !StopWasRequested(link); ++attempt) {
        if (SendProgrammingEnable(link) == kChipAnswered) return ReadSignature(link) == reference;
        PulseClock(link);
    }
    return false;
}

// The shortest level the link's port can hold: one byte at the fastest
// clock of an adapter that clocks the lines from a buffer; no limit on
// the modem lines.
std::uint32_t ShortestLevelNs(const TProgrammerLink* link)
{
    platform::PinStream* stream = link->Port->Stream();
    if (!stream) return 0;
    return static_cast<std::uint32_t>(std::min<std::uint64_t>(stream->SetShortestByte(1), kDefaultPhaseNs));
}

// The list's holds, none shorter than the port's shortest level. A port
// that clocks the lines from a buffer holds a level exactly: there the
// holds go on halving past the list, down to what the chip's own floor
// lets four times a hold reach.
std::vector<std::uint32_t> TrialHolds(const TProgrammerLink* link, std::uint32_t fuseFloorNs)
{
    const std::uint32_t shortestLevel = ShortestLevelNs(link);
    const std::uint32_t lowest = std::max(fuseFloorNs, shortestLevel);
    std::vector<std::uint32_t> holds;
    for (const std::uint32_t listed : kTrialHoldsNs) {
        const std::uint32_t holdNs = std::max(listed, lowest);
        if (!holds.empty() && holdNs == holds.back()) return holds;
        holds.push_back(holdNs);
    }
    if (fuseFloorNs != 0) {
        // Past the list, the fuses' floor itself is the last trial.
        for (std::uint32_t holdNs = holds.back() / 2; holdNs > lowest; holdNs /= 2) holds.push_back(holdNs);
        if (link->Port->Stream() && holds.back() != lowest) holds.push_back(lowest);
        return holds;
    }
    if (!link->Port->Stream()) return holds;
    const std::uint32_t floorNs = std::max({ChipShortestPhaseNs(link->Chip) / kHoldSafetyFactor, shortestLevel,
                                            kFinestStepNs});
    for (std::uint32_t holdNs = holds.back() / 2; holdNs >= floorNs; holdNs /= 2) holds.push_back(holdNs);
    return holds;
}

// One trial at `holdNs`; after a failure the chip is brought back in step
// at the link's own hold.
bool Passes(const TProgrammerLink* link, const TSignature& reference, std::uint32_t holdNs, THoldMeasurement& m)
{
    TProgrammerLink trial = *link;
    trial.PhaseNs = holdNs;
    if (AnswersSteadily(&trial, reference)) {
        m.ShortestPassedNs = holdNs;
        return true;
    }
    m.FailedNs = holdNs;
    m.InStep = BringBackInStep(link, reference);
    return false;
}

// Halves the gap between the shortest hold that passed and the longest
// that failed, while the chip stays in step.
void NarrowDown(const TProgrammerLink* link, const TSignature& reference, THoldMeasurement& m)
{
    for (int step = 0; step < kFinerSteps && m.InStep && !StopWasRequested(link); ++step) {
        const std::uint32_t middle = (m.ShortestPassedNs + m.FailedNs) / 2 / kFinestStepNs * kFinestStepNs;
        if (middle <= m.FailedNs || middle >= m.ShortestPassedNs) return;
        Passes(link, reference, middle, m);
    }
}

} // namespace

std::uint32_t ChipShortestPhaseNs(const TAvrChip* chip) { return chip ? kKnownChipShortestPhaseNs : 0; }

std::uint32_t ChooseHold(std::uint32_t shortestPassedNs, std::uint32_t chipFloorNs)
{
    if (shortestPassedNs == 0) return kDefaultPhaseNs;
    return std::max(shortestPassedNs * kHoldSafetyFactor, chipFloorNs);
}

THoldMeasurement MeasureHold(const TProgrammerLink* link, const TSignature& reference, std::uint32_t fuseFloorNs)
{
    THoldMeasurement measurement;
    measurement.FuseFloorNs = fuseFloorNs;
    // A clock the fuses name as too slow for the default is never undercut,
    // and nothing shorter is tried on it.
    if (fuseFloorNs >= kDefaultPhaseNs) {
        measurement.PhaseNs = fuseFloorNs;
        measurement.ReferenceSteady = measurement.InStep = measurement.FloorChosen = true;
        return measurement;
    }
    measurement.ReferenceSteady = AnswersSteadily(link, reference);
    measurement.InStep = measurement.ReferenceSteady;
    if (!measurement.ReferenceSteady) return measurement;

    for (const std::uint32_t holdNs : TrialHolds(link, fuseFloorNs)) {
        if (!Passes(link, reference, holdNs, measurement)) break;
    }
    if (measurement.FailedNs != 0 && measurement.ShortestPassedNs != 0) NarrowDown(link, reference, measurement);
    if (StopWasRequested(link)) measurement.InStep = false;
    measurement.FloorChosen = fuseFloorNs != 0 && measurement.FailedNs == 0 && measurement.ShortestPassedNs != 0;
    measurement.PhaseNs = measurement.FloorChosen ? measurement.ShortestPassedNs
                                         : ChooseHold(measurement.ShortestPassedNs,
                                                      std::max(fuseFloorNs, ChipShortestPhaseNs(link->Chip)));
    return measurement;
}

std::string HoldText(std::uint32_t phaseNs)
{
    char text[32];
    if (phaseNs % 1000 == 0) std::snprintf(text, sizeof text, "%u us", unsigned{phaseNs / 1000});
    else std::snprintf(text, sizeof text, "%.1f us", phaseNs / 1000.0);
    return text;
}

std::string HoldMeasurementText(const THoldMeasurement& m)
{
    // Short enough for the window's status line.
    const std::string chosen = "Hold " + HoldText(m.PhaseNs) + " per level: ";
    if (m.FloorChosen && m.FuseFloorNs >= kDefaultPhaseNs) return chosen + "the clock the fuses name needs it";
    if (!m.ReferenceSteady) return chosen + "answers at " + HoldText(kDefaultPhaseNs) + " not steady";
    if (m.FloorChosen) return chosen + "the least the clock the fuses name allows, and the board answers right down to it";
    if (m.ShortestPassedNs == 0) return chosen + "answers already wrong at " + HoldText(m.FailedNs);
    const std::string where = m.FailedNs == 0 ? "answers right down to " + HoldText(m.ShortestPassedNs)
                                              : "answers right at " + HoldText(m.ShortestPassedNs) + ", wrong at "
                                                    + HoldText(m.FailedNs);
    const bool floored = m.PhaseNs > m.ShortestPassedNs * kHoldSafetyFactor;
    return chosen + where + (floored ? "; the chip needs " + HoldText(m.PhaseNs)
                                     : "; " + std::to_string(kHoldSafetyFactor) + " times that");
}
