#include "erase_step.h"

#include "eeprom_operations.h"
#include "flash_operations.h"
#include "hold_step.h"
#include "platform/time_source.h"

#include <optional>

namespace {

// The Chip Erase is always waited out: a prompt answered at once (piped
// answers, --yes) is no pause. A chip that did not name itself gets longer
// than any chip of the table needs.
constexpr std::uint32_t kUnknownChipEraseWaitMs = 20;

std::uint32_t EraseWaitMs(const TAvrChip* chip)
{
    return chip ? (chip->EraseWaitUs + 999) / 1000 : kUnknownChipEraseWaitMs;
}

std::string UnknownChipText(const TSignature& signature)
{
    return "Unknown chip with signature " + SignatureText(signature) + ". Nothing was erased.";
}

// Where a dry run ends: before the erase, with what it found.
TJobResult DryRunEnd(TBoardSession& session, std::uint8_t echo)
{
    if (echo != kChipAnswered) {
        session.FrontEnd().Warn(load_text::kNoAnswer);
        return TJobResult::NoAnswer;
    }
    ShowStatus(&session.FrontEnd(), "Dry run ok: nothing was erased or written");
    return TJobResult::Checked;
}

// The chip that answered with `signature`, taken for the link when the
// job may go on with it; the images in hand must fit it.
TJobResult IdentifyBeforeErase(TBoardSession& session, const TAgreed<TSignature>& signature, const TImagesToFit& images)
{
    const TChipIdentity identity = IdentifyChip(*signature);
    if (identity.Kind == TSignatureKind::UnknownAtmel) {
        session.FrontEnd().Warn(UnknownChipText(*signature));
        return TJobResult::UnknownChip;
    }
    session.FrontEnd().ChipFound(ChipIdentityText(identity, *signature, session.Settings().ExpectedChip));
    if (const TJobResult named = session.TakeTheChip(signature, "Nothing was erased."); named != TJobResult::Verified)
        return named;
    if (images.Flash && !FlashImageFits(session, *images.Flash)) return TJobResult::BadImage;
    if (images.Eeprom && !EepromImageFits(session, *images.Eeprom)) return TJobResult::BadImage;
    return TJobResult::Verified;
}

} // namespace

TJobResult IdentifyAndErase(TBoardSession& session, const TImagesToFit& images, bool measureHold)
{
    TProgrammerLink& link = session.Link();
    std::uint8_t echo = 0;
    if (const TJobResult enabled = session.EnableBeforeErase(echo); enabled != TJobResult::Verified) return enabled;
    if (session.StopRequested()) return TJobResult::Stopped;
    std::optional<TAgreed<TSignature>> signature;
    if (echo == kChipAnswered) {
        if (const TJobResult read = session.ReadTheSignature(signature, "Nothing was erased.");
            read != TJobResult::Verified)
            return read;
        if (const TJobResult found = IdentifyBeforeErase(session, *signature, images); found != TJobResult::Verified)
            return found;
    }
    if (session.Settings().DryRun) return DryRunEnd(session, echo);
    if (measureHold && signature)
        if (const TJobResult measured = MeasureTheHold(session, *signature); measured != TJobResult::Verified)
            return measured;
    // Once begun an instruction goes out whole: past this test the chip
    // is erased, stop or not.
    if (session.StopRequested()) return TJobResult::Stopped;
    SendChipErase(&link);
    session.SetChipState(TChipState::Erased);
    platform::Sleep(EraseWaitMs(link.Chip));
    if (session.StopRequested()) return TJobResult::Stopped;
    if (echo != kChipAnswered) {
        session.FrontEnd().Warn(load_text::kNoAnswer);
        return TJobResult::NoAnswer;
    }
    return TJobResult::Verified;
}

// An EEPROM written alone ends its dry run the same way, after the chip
// answered.
TJobResult DryRunEndsHere(TBoardSession& session) { return DryRunEnd(session, kChipAnswered); }
