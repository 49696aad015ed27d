// The hold measured before the Chip Erase, and what a failed trial may
// have left behind, put back.

#include "hold_step.h"

#include "eeprom_passes.h"
#include "fuse_operations.h"
#include "hold_measure.h"

#include <algorithm>
#include <cstring>
#include <optional>

namespace {

constexpr char kNothingErased[] = "Nothing was erased or written.";

// Each level at least twice what the chip's clock needs as its fuses name
// it: an RC oscillator runs some per cent off its figure, a level may come
// out a little short of the hold, and a crystal's range is taken at its
// lowest end already.
constexpr std::uint32_t kFuseHoldMargin = 2;

// The chip's clock as the low fuse both readings agree on names it; none
// when the fuses leave it open.
std::optional<TFuseClock> FuseClock(const TAvrChip& chip, const TFuseValues& fuses)
{
    const std::optional<std::uint8_t> low = fuses[Index(TFuseTarget::Low)];
    return low ? ClockTheFuseNames(chip, *low) : std::nullopt;
}

std::uint32_t HoldTheClockAllows(const std::optional<TFuseClock>& clock)
{
    if (!clock) return 0;
    return static_cast<std::uint32_t>(kFuseHoldMargin * SckLevelNs(clock->SlowestHz, clock->Crystal));
}

bool HasFusesToRead(const TProgrammerLink& link)
{
    return link.Chip && ChipCanRead(*link.Chip, TFuseTarget::Low);
}

// A programmed EESAVE keeps the EEPROM through the Chip Erase, and with it
// whatever a garbled trial instruction might have written there.
bool KeepsEepromThroughErase(const TAvrChip& chip, const TFuseValues& fuses)
{
    if (chip.Eeprom.Size == 0) return false;
    for (const TFuseBit& bit : chip.FuseBits) {
        if (std::strcmp(bit.Name, "EESAVE") != 0) continue;
        const std::optional<std::uint8_t> value = fuses[static_cast<std::size_t>(bit.Byte)];
        return value && (*value & bit.Mask) == 0;
    }
    return false;
}

// "-p m328p fuses --high 0xD9 --low 0x62": what puts the bytes back by hand.
std::string RestoreCommand(const TAvrChip& chip, const TFuseValues& values)
{
    static const char* const kOptions[] = {"--low", "--high", "--ext", "--lock"};
    std::string command = "tarnwick-cli -p " + ShortPartName(chip) + " fuses";
    for (const TFuseTarget target : kAllFuseTargets)
        if (values[Index(target)]) command += std::string(" ") + kOptions[Index(target)] + " " + FuseHex(*values[Index(target)]);
    return command;
}

// The fuse bytes as they were before the trials, written back where the
// bits the chip uses have changed. Only a value the fuse job would write
// without a question goes back by itself; anything else stops the job
// before the erase with the command that puts it back by hand.
TJobResult PutBackFusesAfterTrials(TBoardSession& session, const TAgreed<TFuseValues>& agreedBefore)
{
    TProgrammerLink& link = session.Link();
    std::optional<TAgreed<TFuseValues>> agreedAfter;
    if (const TJobResult read = ReadFusesTwiceAlike(session, agreedAfter, kNothingErased); read != TJobResult::FusesRead)
        return read;
    const TFuseValues& before = *agreedBefore;
    const TFuseValues& after = **agreedAfter;
    const TAvrChip& chip = *link.Chip;
    TFuseValues changed{};
    std::string names;
    for (const TFuseTarget target : {TFuseTarget::Low, TFuseTarget::High, TFuseTarget::Extended}) {
        const std::size_t i = Index(target);
        if (!before[i] || !after[i] || ((*before[i] ^ *after[i]) & UsedBits(chip, target)) == 0) continue;
        changed[i] = before[i];
        names += std::string(names.empty() ? "" : ", ") + FuseTargetName(target);
    }
    if (names.empty()) return TJobResult::Verified;
    const TFuseRefusals refusals = RefusalsFor(chip, changed);
    const std::optional<std::uint8_t> low = changed[Index(TFuseTarget::Low)];
    if (!refusals.Always.empty() || !refusals.CutOff.empty()
        || (low && (ChangesToAnOutsideClock(chip, *after[Index(TFuseTarget::Low)], *low)
                    || SlowsTheClock(chip, *after[Index(TFuseTarget::Low)], *low)))) {
        session.FrontEnd().Warn("A failed trial changed the " + names + ", and putting it back needs the operator. "
                       "Nothing was erased. To put it back: " + RestoreCommand(chip, changed));
        return TJobResult::Refused;
    }
    ShowError(&session.FrontEnd(), "A failed trial changed the " + names + ": writing it back.");
    if (const TJobResult written = WriteFuseBytes(session, changed, *agreedAfter); written != TJobResult::Verified)
        return written;
    TFuseValues readBack{};
    const TJobResult compared = CompareReadBack(session, changed, readBack);
    if (compared != TJobResult::Differences) return compared;
    session.FrontEnd().Warn("The " + names + " could not be written back. Nothing was erased: check the fuses "
                   "before anything else (" + RestoreCommand(chip, changed) + ").");
    return TJobResult::NoAnswer;
}

// The EEPROM that EESAVE keeps through the erase, put back byte for byte
// where a failed trial changed it, and read back. What goes back is only
// ever what two readings before the trials agreed on.
TJobResult PutBackEepromAfterTrials(TBoardSession& session, const TAgreed<std::vector<std::uint8_t>>& agreedBefore)
{
    TProgrammerLink& link = session.Link();
    const std::vector<std::uint8_t>& before = *agreedBefore;
    std::vector<std::uint8_t> after;
    if (!ReadEeprom(&link, after)) return StopWasRequested(&link) ? TJobResult::Stopped : TJobResult::NoAnswer;
    if (after == before) return TJobResult::Verified;
    ShowError(&session.FrontEnd(), "A failed trial changed the EEPROM, which EESAVE keeps through the erase: writing it back.");
    for (std::uint32_t address = 0; address < before.size(); ++address) {
        if (after[address] == before[address]) continue;
        if (StopWasRequested(&link)) return TJobResult::Stopped;
        WriteEepromByte(&link, address, before[address]);
    }
    if (!ReadEeprom(&link, after)) return StopWasRequested(&link) ? TJobResult::Stopped : TJobResult::NoAnswer;
    if (after == before) return TJobResult::Verified;
    session.FrontEnd().Warn("The EEPROM could not be written back as it was. Nothing was erased.");
    return TJobResult::NoAnswer;
}

// The EEPROM before the trials, read twice: none, after saying so, when
// the readings differ or could not be had.
TJobResult ReadEepromTwiceAlike(TBoardSession& session, std::optional<TAgreed<std::vector<std::uint8_t>>>& agreed)
{
    TProgrammerLink& link = session.Link();
    TTwoReadings<std::vector<std::uint8_t>> readings;
    const TJobResult read = session.ReadTwice(TJobResult::Verified, readings, [&link](std::vector<std::uint8_t>& into) {
        if (ReadEeprom(&link, into)) return TJobResult::Verified;
        return StopWasRequested(&link) ? TJobResult::Stopped : TJobResult::NoAnswer;
    });
    if (read != TJobResult::Verified) return read;
    agreed = AgreedOf(readings);
    if (agreed) return TJobResult::Verified;
    const auto differs = std::mismatch(readings.First.begin(), readings.First.end(), readings.Second.begin());
    const std::size_t address = static_cast<std::size_t>(differs.first - readings.First.begin());
    return session.ReadingsDiffer("EEPROM", "byte " + std::to_string(address) + " " + FuseHex(*differs.first),
                                  FuseHex(*differs.second), kNothingErased);
}

} // namespace

TJobResult MeasureTheHold(TBoardSession& session, const TAgreed<TSignature>& signature)
{
    TProgrammerLink& link = session.Link();
    ShowStatus(&session.FrontEnd(), "Measuring the shortest hold the board allows...");
    std::optional<TAgreed<TFuseValues>> fusesBefore;
    std::optional<TAgreed<std::vector<std::uint8_t>>> eepromBefore;
    if (HasFusesToRead(link)) {
        if (const TJobResult read = ReadFusesTwiceAlike(session, fusesBefore, kNothingErased);
            read != TJobResult::FusesRead)
            return read;
        if (KeepsEepromThroughErase(*link.Chip, **fusesBefore))
            if (const TJobResult read = ReadEepromTwiceAlike(session, eepromBefore); read != TJobResult::Verified)
                return read;
    }
    const std::optional<TFuseClock> clock = fusesBefore ? FuseClock(*link.Chip, **fusesBefore) : std::nullopt;
    const THoldMeasurement measurement = MeasureHold(&link, *signature, HoldTheClockAllows(clock));
    // A trial the chip misheard may have changed what the erase keeps.
    if (measurement.FailedNs != 0) session.SetChipState(TChipState::TrialMisheard);
    if (StopWasRequested(&link)) return TJobResult::Stopped;
    if (measurement.ReferenceSteady && !measurement.InStep) {
        session.FrontEnd().Warn("The chip stopped answering after a trial at a hold of " + HoldText(measurement.FailedNs)
                       + ". Nothing was erased: move JP2 to RUN and back to PROG, then start again.");
        return TJobResult::NoAnswer;
    }
    // Trials that all passed sent the chip nothing it misheard.
    if (measurement.FailedNs != 0) {
        if (fusesBefore)
            if (const TJobResult putBack = PutBackFusesAfterTrials(session, *fusesBefore); putBack != TJobResult::Verified)
                return putBack;
        if (eepromBefore)
            if (const TJobResult putBack = PutBackEepromAfterTrials(session, *eepromBefore); putBack != TJobResult::Verified)
                return putBack;
        session.SetChipState(TChipState::Untouched);
    }
    session.SetPassHold(measurement.PhaseNs);
    ShowStatus(&session.FrontEnd(), HoldMeasurementText(measurement)
                                        + (measurement.FloorChosen ? " (" + clock->Text + ")" : ""));
    return TJobResult::Verified;
}
