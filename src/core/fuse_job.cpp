// The fuse jobs: read the fuse and lock bytes, or write the ones asked for
// and read them back. Nothing here ever erases the chip, and a value that
// would take the chip from this programmer is stopped before anything is
// sent.

#include "load_job.h"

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
std::string WhyNotTaken(TFuseTarget target, std::uint8_t got, std::uint8_t asked, std::uint8_t used,
                        const TFuseValues& read)
{
    if (target == TFuseTarget::Lock)
        return (~got & asked & used) != 0 ? ": only a Chip Erase clears lock bits" : "";
    const std::optional<std::uint8_t> lock = read[Index(TFuseTarget::Lock)];
    return lock && (*lock & 0x01) == 0 ? ": the lock bits lock the fuses too, until a Chip Erase" : "";
}

bool NamesAnyFuse(const TFuseValues& request)
{
    return std::any_of(request.begin(), request.begin() + Index(TFuseTarget::Lock),
                       [](const std::optional<std::uint8_t>& value) { return value.has_value(); });
}

} // namespace

TJobResult TLoadJob::ReadFuses(const std::string& portName, TFuseValues& read)
{
    const TPortSession session(port_);
    TProgrammerLink link{};
    if (const TJobResult started = StartFuseJob(portName, link, load_text::kProgJumperToReadFuses, "Nothing was read.");
        started != TJobResult::Verified)
        return started;
    const TJobResult result = ReadFuseBytes(link, read);
    if (result == TJobResult::FusesRead && std::none_of(read.begin(), read.end(), [](const auto& v) { return v.has_value(); }))
        ShowStatus(&frontEnd_, std::string("The ") + link.Chip->Name
                                   + " gives no way to read its fuses or lock bits over this interface");
    return result;
}

TJobResult TLoadJob::WriteFuses(const std::string& portName, const TFuseValues& request, bool unsafeAllowed,
                                TFuseValues& read)
{
    const TPortSession session(port_);
    refusedForCutOffOnly_ = false;
    // A chip named beforehand is checked before the port even opens.
    const TAvrChip* expected = settings_.ExpectedChip;
    if (expected) {
        if (const TJobResult checked = CheckFuseRequest(*expected, request, unsafeAllowed);
            checked != TJobResult::Verified)
            return checked;
    }
    TProgrammerLink link{};
    if (const TJobResult started =
            StartFuseJob(portName, link, load_text::kProgJumperToWriteFuses, "Nothing was written.");
        started != TJobResult::Verified)
        return started;
    if (!expected) {
        if (const TJobResult checked = CheckFuseRequest(*link.Chip, request, unsafeAllowed);
            checked != TJobResult::Verified)
            return checked;
    }
    if (const TJobResult clock = ConfirmClockSource(link, request); clock != TJobResult::Verified) return clock;
    if (const TJobResult written = WriteFuseBytes(link, request); written != TJobResult::Verified) return written;
    return CompareReadBack(link, request, read);
}

// The prompts, the port, Programming Enable and the chip's signature: a
// chip that does not name itself has no fuses this program knows.
TJobResult TLoadJob::StartFuseJob(const std::string& portName, TProgrammerLink& link, const char* prompt,
                                  const char* nothingDone)
{
    if (const TJobResult started = StartReading(portName, {}, link, prompt); started != TJobResult::Verified)
        return started;
    if (const TJobResult found = IdentifyForReading(link, nothingDone); found != TJobResult::Verified) return found;
    fuseChip_ = link.Chip;
    if (link.Chip) return TJobResult::Verified;
    frontEnd_.Warn(std::string("The chip did not name itself: its fuses are unknown to this program. ") + nothingDone);
    return TJobResult::UnknownChip;
}

// Bytes the chip does not have and an unprogrammed SPIEN are refused
// outright; a value that cuts the programmer off only passes when allowed
// and confirmed once more.
TJobResult TLoadJob::CheckFuseRequest(const TAvrChip& chip, const TFuseValues& request, bool unsafeAllowed)
{
    const TFuseRefusals refusals = RefusalsFor(chip, request);
    if (!refusals.Always.empty()) {
        frontEnd_.Warn("Refused, nothing was written: " + Joined(refusals.Always) + ".");
        return TJobResult::Refused;
    }
    if (refusals.CutOff.empty()) return TJobResult::Verified;
    if (!unsafeAllowed) {
        refusedForCutOffOnly_ = true;
        frontEnd_.Warn("Refused, nothing was written: " + Joined(refusals.CutOff) + ".");
        return TJobResult::Refused;
    }
    if (frontEnd_.ConfirmUnsafe("DANGER: " + Joined(refusals.CutOff)
                                + ".\nAfter this write this programmer cannot reach the chip again. Write it?"))
        return TJobResult::Verified;
    return TJobResult::Cancelled;
}

// A new low fuse whose CKSEL bits choose a clock from outside the chip
// leaves a chip that answers only while that clock runs.
TJobResult TLoadJob::ConfirmClockSource(TProgrammerLink& link, const TFuseValues& request)
{
    const std::optional<std::uint8_t> low = request[Index(TFuseTarget::Low)];
    if (!low) return TJobResult::Verified;
    const std::string source = ExternalClockSource(*link.Chip, *low);
    if (source.empty()) return TJobResult::Verified;
    std::uint8_t now = 0;
    if (!ReadFuseByte(&link, TFuseByte::Low, now)) {
        ShowError(&frontEnd_, "Communications error reading the low fuse");
        return StopWasRequested(&link) ? TJobResult::Stopped : TJobResult::NoAnswer;
    }
    if (CkselValue(*link.Chip, now) == CkselValue(*link.Chip, *low)) return TJobResult::Verified;
    // Said on the status line too: a prompt answered at once shows nothing.
    ShowStatus(&frontEnd_, "The low fuse " + FuseHex(*low) + " makes " + source
                               + " the chip's clock: from then on the chip answers only while that clock runs");
    if (frontEnd_.Confirm("Write the low fuse " + FuseHex(*low) + ", clocking the chip from " + source + "?"))
        return TJobResult::Verified;
    return TJobResult::Cancelled;
}

// Low, high, extended, then the lock byte: once lock bit 1 is programmed
// the chip takes no more fuse writes.
TJobResult TLoadJob::WriteFuseBytes(TProgrammerLink& link, const TFuseValues& request)
{
    ShowStatus(&frontEnd_, NamesAnyFuse(request) ? "Writing the fuses..." : "Writing the lock byte...");
    for (const TFuseTarget target : kAllFuseTargets) {
        const std::optional<std::uint8_t> value = request[Index(target)];
        if (!value) continue;
        if (StopWasRequested(&link)) return TJobResult::Stopped;
        chipState_ = TChipState::FusesPartlyWritten;
        const bool echoed = target == TFuseTarget::Lock ? WriteLockByte(&link, *value)
                                                        : WriteFuseByte(&link, FuseByteOf(target), *value);
        if (StopWasRequested(&link)) return TJobResult::Stopped;
        if (!echoed && !IsAt90sChip(*link.Chip)) {
            ShowError(&frontEnd_, std::string("Communications error writing the ") + FuseTargetName(target));
            return TJobResult::NoAnswer;
        }
    }
    return TJobResult::Verified;
}

// Only the bits the chip uses are compared: the others read back as 1
// whatever was written, and are no verification error.
TJobResult TLoadJob::CompareReadBack(TProgrammerLink& link, const TFuseValues& request, TFuseValues& read)
{
    if (const TJobResult result = ReadFuseBytes(link, read); result != TJobResult::FusesRead) return result;
    const TAvrChip& chip = *link.Chip;
    bool same = true;
    bool allCompared = true;
    for (const TFuseTarget target : kAllFuseTargets) {
        const std::optional<std::uint8_t> asked = request[Index(target)];
        if (!asked) continue;
        const std::string name = FuseTargetName(target);
        const std::optional<std::uint8_t> got = read[Index(target)];
        if (!got) {
            ShowStatus(&frontEnd_, std::string("The ") + chip.Name + " cannot read its " + name
                                       + " back over this interface: written, not verified");
            allCompared = false;
            continue;
        }
        const std::uint8_t used = UsedBits(chip, target);
        if ((*got & used) != (*asked & used)) {
            // Lock bits once programmed stay so until a Chip Erase.
            ShowError(&frontEnd_, "The " + name + " reads " + FuseHex(*got) + ", not " + FuseHex(*asked)
                                      + WhyNotTaken(target, *got, *asked, used, read));
            same = false;
        } else if (*got != *asked) {
            ShowStatus(&frontEnd_, "The " + name + " reads " + FuseHex(*got) + ": " + UnusedBitsText(used)
                                       + " are not used by the " + chip.Name
                                       + " and read as 1; the bits it uses were compared and match");
        }
    }
    if (!same) return TJobResult::Differences;
    ShowStatus(&frontEnd_, allCompared ? "Fuses written and verified" : "Written; what could be read back matches");
    return TJobResult::Verified;
}

TJobResult TLoadJob::ReadFuseBytes(TProgrammerLink& link, TFuseValues& read)
{
    const TAvrChip& chip = *link.Chip;
    read = {};
    for (const TFuseTarget target : kAllFuseTargets) {
        if (!ChipCanRead(chip, target)) continue;
        std::uint8_t value = 0;
        const bool echoed = target == TFuseTarget::Lock ? ReadLockByte(&link, value)
                                                        : ReadFuseByte(&link, FuseByteOf(target), value);
        if (StopWasRequested(&link)) return TJobResult::Stopped;
        if (!echoed) {
            ShowError(&frontEnd_, std::string("Communications error reading the ") + FuseTargetName(target));
            return TJobResult::NoAnswer;
        }
        read[Index(target)] = value;
    }
    return TJobResult::FusesRead;
}
