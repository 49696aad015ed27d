#include "fuse_operations.h"

#include "hold_measure.h"
#include "platform/time_source.h"

#include <algorithm>

namespace {

std::string Joined(const std::vector<std::string>& lines)
{
    std::string text;
    for (const std::string& line : lines) text += (text.empty() ? "" : "\n") + line;
    return text;
}

// "bits 7-3": the bits of the byte that the chip does not use.
std::string UnusedBitsText(std::uint8_t used)
{
    int high = 7;
    int low = 0;
    while (high > 0 && (used >> high & 1) != 0) --high;
    while (low < high && (used >> low & 1) != 0) ++low;
    return low == high ? "bit " + std::to_string(high) : "bits " + std::to_string(high) + "-" + std::to_string(low);
}

// Why a byte may read back otherwise than written: lock bits stay
// programmed, and a programmed lock bit 1 locks the fuses, until a Chip
// Erase. Empty when neither explains it.
std::string WhyNotTaken(const TAvrChip& chip, TFuseTarget target, std::uint8_t got, std::uint8_t asked,
                        const TFuseValues& read)
{
    if (target == TFuseTarget::Lock)
        return (~got & asked & UsedBits(chip, target)) != 0 ? ": only a Chip Erase clears lock bits" : "";
    const std::optional<std::uint8_t> lock = read[Index(TFuseTarget::Lock)];
    const bool lockBit1 = lock && (*lock & LockBitPlaces(chip).Lb1) == 0;
    return lockBit1 ? ": the lock bits lock the fuses too, until a Chip Erase" : "";
}

// "a hold longer than 125 us per level (--hold-us 126 or more)".
std::string HoldNeeded(const TSlowClock& slow)
{
    return "a hold longer than " + HoldText(static_cast<std::uint32_t>(slow.TwoCyclesNs)) + " per level (--hold-us "
           + std::to_string(HoldUsLongerThan(slow.TwoCyclesNs)) + " or more)";
}

bool NamesAnyFuse(const TFuseValues& request)
{
    return std::any_of(request.begin(), request.begin() + Index(TFuseTarget::Lock),
                       [](const std::optional<std::uint8_t>& value) { return value.has_value(); });
}

} // namespace

// Bytes the chip does not have and an unprogrammed SPIEN are refused
// outright; a value that cuts the programmer off only passes when allowed
// and confirmed once more.
TJobResult CheckFuseRequest(TBoardSession& session, const TAvrChip& chip, const TFuseValues& request, bool unsafeAllowed)
{
    const TFuseRefusals refusals = RefusalsFor(chip, request);
    if (!refusals.Always.empty()) {
        session.FrontEnd().Warn("Refused, nothing was written: " + Joined(refusals.Always) + ".");
        return TJobResult::Refused;
    }
    if (refusals.CutOff.empty()) return TJobResult::Verified;
    if (!unsafeAllowed) {
        session.Outcome().RefusedForCutOffOnly = true;
        session.FrontEnd().Warn("Refused, nothing was written: " + Joined(refusals.CutOff) + ".");
        return TJobResult::Refused;
    }
    if (session.FrontEnd().ConfirmUnsafe("DANGER: " + Joined(refusals.CutOff)
                                + ".\nAfter this write this programmer cannot reach the chip again. Write it?"))
        return TJobResult::Verified;
    return TJobResult::Cancelled;
}

// A new low fuse can leave a chip that answers only while a clock outside
// it runs, or only at a hold longer than the default: each is named and
// asked about, unless the chip's clock is that already by both readings.
// A low fuse that cannot be read back is asked about whenever the value
// could ask.
TJobResult ConfirmClockSource(TBoardSession& session, const TFuseValues& request, const TTwoReadings<TFuseValues>& now)
{
    const std::optional<std::uint8_t> low = request[Index(TFuseTarget::Low)];
    if (!low) return TJobResult::Verified;
    const TAvrChip& chip = *session.Link().Chip;
    const std::size_t lowAt = Index(TFuseTarget::Low);
    const std::string source = ExternalClockSource(chip, *low);
    const std::optional<TSlowClock> slow = SlowClock(chip, *low, kDefaultPhaseNs);
    const bool asksForAClock = !source.empty() && now.EitherWould([&](const TFuseValues& read) {
        return !read[lowAt] || ChangesToAnOutsideClock(chip, *read[lowAt], *low);
    });
    if (asksForAClock) {
        // Said on the status line too: a prompt answered at once shows nothing.
        ShowStatus(&session.FrontEnd(), "The low fuse " + FuseHex(*low) + " makes " + source
                                            + " the chip's clock: from then on the chip answers only while that "
                                              "clock runs");
        if (!session.FrontEnd().ConfirmUnsafe("Write the low fuse " + FuseHex(*low) + ", clocking the chip from "
                                              + source + "? Without it the chip answers nobody."))
            return TJobResult::Cancelled;
    }
    const bool slowsTheClock = slow && now.EitherWould([&](const TFuseValues& read) {
        return !read[lowAt] || SlowsTheClock(chip, *read[lowAt], *low);
    });
    if (slowsTheClock) return ConfirmSlowClock(session, *low, *slow);
    return TJobResult::Verified;
}

bool ChangesToAnOutsideClock(const TAvrChip& chip, std::uint8_t now, std::uint8_t wanted)
{
    return !ExternalClockSource(chip, wanted).empty() && CkselValue(chip, now) != CkselValue(chip, wanted);
}

bool SlowsTheClock(const TAvrChip& chip, std::uint8_t now, std::uint8_t wanted)
{
    const std::optional<TSlowClock> slow = SlowClock(chip, wanted, kDefaultPhaseNs);
    const std::optional<TSlowClock> slowNow = SlowClock(chip, now, kDefaultPhaseNs);
    return slow && !(slowNow && slowNow->TwoCyclesNs >= slow->TwoCyclesNs);
}

// A clock too slow for the default hold leaves a chip that only a longer
// hold reaches. A standing yes answers that only when the hold the
// operator gave is long enough already: then the next job reaches the
// chip as this one does.
TJobResult ConfirmSlowClock(TBoardSession& session, std::uint8_t low, const TSlowClock& slow)
{
    TLoadFrontEnd& frontEnd = session.FrontEnd();
    const std::string needed = HoldNeeded(slow);
    ShowStatus(&frontEnd, "The low fuse " + FuseHex(low) + " makes the chip's clock " + slow.Clock
                              + ": from then on the chip answers only at " + needed);
    if (frontEnd.AnswersEveryPrompt()) {
        if (session.Settings().PhaseNs > slow.TwoCyclesNs) return TJobResult::Verified;
        frontEnd.Warn("Refused, nothing was written: the low fuse " + FuseHex(low) + " makes the chip's clock "
                      + slow.Clock + ", and from then on the chip answers only at " + needed
                      + ". Answering every prompt at once writes it only together with such a hold.");
        return TJobResult::Refused;
    }
    if (frontEnd.ConfirmUnsafe("Write the low fuse " + FuseHex(low) + ", clocking the chip at " + slow.Clock
                               + "? From then on it answers only at " + needed + "."))
        return TJobResult::Verified;
    return TJobResult::Cancelled;
}

// Low, high, extended, then the lock byte: once lock bit 1 is programmed
// the chip takes no more fuse writes.
TJobResult WriteFuseBytes(TBoardSession& session, const TFuseValues& request, const TAgreed<TFuseValues>& fusesNow)
{
    static_cast<void>(fusesNow); // the proof that they were read twice alike
    TProgrammerLink& link = session.Link();
    ShowStatus(&session.FrontEnd(), NamesAnyFuse(request) ? "Writing the fuses..." : "Writing the lock byte...");
    for (const TFuseTarget target : kAllFuseTargets) {
        const std::optional<std::uint8_t> value = request[Index(target)];
        if (!value) continue;
        if (StopWasRequested(&link)) return TJobResult::Stopped;
        session.SetChipState(TChipState::FusesPartlyWritten);
        const bool echoed = target == TFuseTarget::Lock ? WriteLockByte(&link, *value)
                                                        : WriteFuseByte(&link, FuseByteOf(target), *value);
        if (StopWasRequested(&link)) return TJobResult::Stopped;
        // The AT90S form of Write Lock Bits, which the ATtiny12, 15 and 22
        // share, has no echo to check; the read-back checks what it can.
        const bool echoChecked = target != TFuseTarget::Lock || link.Chip->Format == TFuseFormat::Standard;
        if (!echoed && echoChecked) {
            ShowError(&session.FrontEnd(), std::string("Communications error writing the ") + FuseTargetName(target));
            return TJobResult::NoAnswer;
        }
    }
    return TJobResult::Verified;
}

// Only the bits the chip uses are compared: the others read back as 1
// whatever was written, and are no verification error.
TJobResult CompareReadBack(TBoardSession& session, const TFuseValues& request, TFuseValues& read)
{
    TProgrammerLink& link = session.Link();
    if (const TJobResult result = ReadFuseBytes(session, read); result != TJobResult::FusesRead) return result;
    const TAvrChip& chip = *link.Chip;
    bool same = true;
    bool allCompared = true;
    for (const TFuseTarget target : kAllFuseTargets) {
        const std::optional<std::uint8_t> asked = request[Index(target)];
        if (!asked) continue;
        const std::string name = FuseTargetName(target);
        const std::optional<std::uint8_t> got = read[Index(target)];
        if (!got) {
            ShowStatus(&session.FrontEnd(), std::string("The ") + chip.Name + " cannot read its " + name
                                       + " back over this interface: written, not verified");
            allCompared = false;
            continue;
        }
        const std::uint8_t used = UsedBits(chip, target);
        if ((*got & used) != (*asked & used)) {
            // Lock bits once programmed stay so until a Chip Erase.
            ShowError(&session.FrontEnd(), "The " + name + " reads " + FuseHex(*got) + ", not " + FuseHex(*asked)
                                               + WhyNotTaken(chip, target, *got, *asked, read));
            same = false;
        } else if (*got != *asked) {
            ShowStatus(&session.FrontEnd(), "The " + name + " reads " + FuseHex(*got) + ": " + UnusedBitsText(used)
                                       + " are not used by the " + chip.Name
                                       + " and read as 1; the bits it uses were compared and match");
        }
    }
    if (!same) return TJobResult::Differences;
    ShowStatus(&session.FrontEnd(), allCompared ? "Fuses written and verified" : "Written; what could be read back matches");
    return TJobResult::Verified;
}

TJobResult ReadFuseBytes(TBoardSession& session, TFuseValues& read)
{
    TProgrammerLink& link = session.Link();
    const TAvrChip& chip = *link.Chip;
    read = {};
    for (const TFuseTarget target : kAllFuseTargets) {
        if (!ChipCanRead(chip, target)) continue;
        std::uint8_t value = 0;
        const bool echoed = target == TFuseTarget::Lock ? ReadLockByte(&link, value)
                                                        : ReadFuseByte(&link, FuseByteOf(target), value);
        if (StopWasRequested(&link)) return TJobResult::Stopped;
        if (!echoed) {
            ShowError(&session.FrontEnd(), std::string("Communications error reading the ") + FuseTargetName(target));
            return TJobResult::NoAnswer;
        }
        read[Index(target)] = value;
    }
    return TJobResult::FusesRead;
}


TJobResult ReadFuseBytesTwice(TBoardSession& session, TTwoReadings<TFuseValues>& readings)
{
    return session.ReadTwice(TJobResult::FusesRead, readings,
                             [&session](TFuseValues& into) { return ReadFuseBytes(session, into); });
}

std::optional<TAgreed<TFuseValues>> AgreedFuses(TBoardSession& session, const TTwoReadings<TFuseValues>& readings,
                                                const std::string& nothingDone)
{
    std::optional<TAgreed<TFuseValues>> agreed = AgreedOf(readings);
    if (agreed) return agreed;
    std::string first;
    std::string second;
    for (const TFuseTarget target : kAllFuseTargets) {
        const std::size_t i = Index(target);
        if (readings.First[i] == readings.Second[i]) continue;
        const auto text = [&](const std::optional<std::uint8_t>& value) {
            return std::string(FuseTargetName(target)) + " " + (value ? FuseHex(*value) : std::string("unread"));
        };
        first += (first.empty() ? "" : ", ") + text(readings.First[i]);
        second += (second.empty() ? "" : ", ") + text(readings.Second[i]);
    }
    session.ReadingsDiffer("fuses", first, second, nothingDone);
    return std::nullopt;
}

TJobResult ReadFusesTwiceAlike(TBoardSession& session, std::optional<TAgreed<TFuseValues>>& agreed,
                               const std::string& nothingDone)
{
    TTwoReadings<TFuseValues> readings;
    if (const TJobResult read = ReadFuseBytesTwice(session, readings); read != TJobResult::FusesRead) return read;
    agreed = AgreedFuses(session, readings, nothingDone);
    return agreed ? TJobResult::FusesRead : TJobResult::NoAnswer;
}
