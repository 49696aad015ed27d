// The hold of the writing, the verification and reading: the one asked
// for, or one measured on the board before the Chip Erase; and what is
// said when a hold shorter than the default fails.

#include "load_job.h"

#include "hold_measure.h"

#include <optional>

namespace {

bool HasFusesToRead(const TProgrammerLink& link)
{
    return link.Chip && ChipCanRead(*link.Chip, TFuseTarget::Low);
}

} // namespace

bool TLoadJob::FailedAtAShortHold(TJobResult result) const
{
    const bool failed = result == TJobResult::Differences || result == TJobResult::NoAnswer;
    return failed && passUnderWayNs_ != 0 && passUnderWayNs_ < kDefaultPhaseNs;
}

// Said when a hold the operator asked for was too short: `what` failed
// there, never the chip.
TJobResult TLoadJob::ShortHoldVerdict(TJobResult result, const char* what)
{
    if (FailedAtAShortHold(result))
        ShowError(&frontEnd_, std::string("The ") + what + " failed at a hold of " + HoldText(passUnderWayNs_)
                                  + " per level, shorter than the default " + HoldText(kDefaultPhaseNs)
                                  + ": run again with a longer hold.");
    return result;
}

// The writing, the verification and reading go at the hold asked for, or
// the one measured; everything before them at the default or longer.
void TLoadJob::HoldForThePasses(TProgrammerLink& link)
{
    link.PhaseNs = passHoldNs_;
    passUnderWayNs_ = passHoldNs_;
}

// A job with no Chip Erase has nothing that would clear what a failed
// trial might leave behind in the chip: it goes at the default, or at the
// hold given as a number.
void TLoadJob::SayTheHoldIsNotMeasured()
{
    if (settings_.MeasureHold)
        ShowStatus(&frontEnd_, "Hold " + HoldText(passHoldNs_) + " per level: measured only before a Chip Erase");
}

// The hold for the passes, measured on the chip that just answered with
// `signature`. A chip that lost step in a trial and would not come back
// is left alone: nothing was erased. A trial that goes wrong sends the
// chip bits it did not mean: the fuses are read before and after, and put
// back should one have changed; lock bits go with the Chip Erase.
TJobResult TLoadJob::MeasureTheHold(TProgrammerLink& link, const TSignature& signature)
{
    ShowStatus(&frontEnd_, "Measuring the shortest hold the board allows...");
    std::optional<TFuseValues> before;
    if (HasFusesToRead(link)) {
        before.emplace();
        if (const TJobResult read = ReadFuseBytes(link, *before); read != TJobResult::FusesRead) return read;
    }
    const THoldMeasurement measurement = MeasureHold(&link, signature);
    if (StopWasRequested(&link)) return TJobResult::Stopped;
    if (measurement.ReferenceSteady && !measurement.InStep) {
        frontEnd_.Warn("The chip stopped answering after a trial at a hold of " + HoldText(measurement.FailedNs)
                       + ". Nothing was erased: move JP2 to RUN and back to PROG, then start again.");
        return TJobResult::NoAnswer;
    }
    if (before)
        if (const TJobResult putBack = PutBackFusesAfterTrials(link, *before); putBack != TJobResult::Verified)
            return putBack;
    passHoldNs_ = measurement.PhaseNs;
    ShowStatus(&frontEnd_, HoldMeasurementText(measurement));
    return TJobResult::Verified;
}

// The fuse bytes as they were before the trials, written back where the
// bits the chip uses have changed, and read back as any fuse write is.
TJobResult TLoadJob::PutBackFusesAfterTrials(TProgrammerLink& link, const TFuseValues& before)
{
    TFuseValues after{};
    if (const TJobResult read = ReadFuseBytes(link, after); read != TJobResult::FusesRead) return read;
    TFuseValues changed{};
    std::string names;
    for (const TFuseTarget target : {TFuseTarget::Low, TFuseTarget::High, TFuseTarget::Extended}) {
        const std::size_t i = Index(target);
        if (!before[i] || !after[i] || ((*before[i] ^ *after[i]) & UsedBits(*link.Chip, target)) == 0) continue;
        changed[i] = before[i];
        names += std::string(names.empty() ? "" : ", ") + FuseTargetName(target);
    }
    if (names.empty()) return TJobResult::Verified;
    ShowError(&frontEnd_, "A failed trial changed the " + names + ": writing it back.");
    if (const TJobResult written = WriteFuseBytes(link, changed); written != TJobResult::Verified) return written;
    chipState_ = TChipState::Untouched;
    const TJobResult compared = CompareReadBack(link, changed, after);
    if (compared != TJobResult::Differences) return compared;
    frontEnd_.Warn("The " + names + " could not be written back. Nothing was erased: check the fuses "
                   "before anything else.");
    return TJobResult::NoAnswer;
}
