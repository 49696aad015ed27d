#include "eeprom_operations.h"

#include "eeprom_passes.h"
#include "hex_records.h"
#include "load_estimate.h"
#include "short_hold_checks.h"

#include <cstdio>
#include <optional>

namespace {

TJobResult StoppedOrNoAnswer(const TBoardSession& session)
{
    return session.StopRequested() ? TJobResult::Stopped : TJobResult::NoAnswer;
}

// At a short hold a misheard address bit writes a byte the image does not
// name, which its verification would never look at: the whole EEPROM is
// read before and after, and a byte outside the image that changed fails
// the writing.
TJobResult WriteWatchingTheRest(TBoardSession& session, const std::vector<std::uint8_t>& image)
{
    const TProgrammerLink& link = session.Link();
    std::vector<bool> named;
    std::vector<std::uint8_t> before;
    std::vector<std::uint8_t> after;
    if (!NamedEepromBytes(&link, image.data(), image.size(), named)) return TJobResult::BadImage;
    if (!ReadEeprom(&link, before)) return StoppedOrNoAnswer(session);
    if (!ProgramEepromImage(&link, image.data(), image.size())) return StoppedOrNoAnswer(session);
    if (!ReadEeprom(&link, after)) return StoppedOrNoAnswer(session);
    bool strayWrite = false;
    TEepromDifferences changed(&session.FrontEnd(), "that the file does not name changed");
    for (std::size_t address = 0; address < named.size(); ++address) {
        if (named[address] || before[address] == after[address]) continue;
        char text[96];
        std::snprintf(text, sizeof text, "EEPROM byte 0x%04X, which the file does not name, changed from %02X to %02X",
                      unsigned(address), unsigned{before[address]}, unsigned{after[address]});
        changed.Add(text);
        strayWrite = true;
    }
    changed.End();
    if (strayWrite) return TJobResult::HoldTooShort;
    return VerifyEeprom(session, image);
}

} // namespace

bool EepromImageFits(TBoardSession& session, const std::vector<std::uint8_t>& image)
{
    const TAvrChip* chip = session.Link().Chip;
    if (!chip || chip->Eeprom.Size == 0) {
        session.FrontEnd().Warn("The chip has no EEPROM that this program knows of. Nothing was written.");
        return false;
    }
    const THexCheck check = CheckHexImage(image.data(), image.size(), chip->Eeprom.Size);
    if (check.Ok()) return true;
    ShowError(&session.FrontEnd(),
              "EEPROM file, line " + std::to_string(check.recordNumber) + ": " + HexErrorText(check.error));
    return false;
}

std::uint64_t EepromPassNs(const TProgrammerLink& link, const std::vector<std::uint8_t>& image)
{
    const TLinkPace pace = LinkPace(link);
    // At a short hold the whole EEPROM is read before and after too.
    const std::uint64_t watchNs = link.EveryEchoCounts ? 2 * EepromReadWaitsNs(link.Chip->Eeprom.Size, pace) : 0;
    return EepromWriteWaitsNs(image, pace, *link.Chip) + EepromReadWaitsNs(EepromImageBytes(image), pace) + watchNs;
}

TJobResult WriteAndVerifyEeprom(TBoardSession& session, const std::vector<std::uint8_t>& image,
                                TPassAnnounced announce)
{
    const TChipState state = session.ChipState();
    session.SetChipState(state == TChipState::Erased || state == TChipState::PartlyWritten
                                 || state == TChipState::Written
                             ? TChipState::EepromAfterFlash
                             : TChipState::EepromPartlyWritten);
    const TProgrammerLink& link = session.Link();
    if (link.Chip && announce == TPassAnnounced::Now)
        session.FrontEnd().PassBegins("Writing and verifying the EEPROM", EepromPassNs(link, image), link.PhaseNs);
    if (link.EveryEchoCounts) return WriteWatchingTheRest(session, image);
    if (!ProgramEepromImage(&session.Link(), image.data(), image.size())) return StoppedOrNoAnswer(session);
    return VerifyEeprom(session, image);
}

TJobResult VerifyEeprom(TBoardSession& session, const std::vector<std::uint8_t>& image)
{
    const TProgrammerLink& link = session.Link();
    bool same = true;
    if (!VerifyEepromImage(&link, image.data(), image.size(), &same)) return StoppedOrNoAnswer(session);
    if (same) return TJobResult::Verified;
    if (link.PhaseNs >= kDefaultPhaseNs) return TJobResult::Differences;
    return DifferencesAtAShortHold(session, [&](const TProgrammerLink& again) {
        bool sameAgain = true;
        if (!VerifyEepromImage(&again, image.data(), image.size(), &sameAgain)) return std::optional<bool>();
        return std::optional<bool>(sameAgain);
    }, "EEPROM verify failed: there were differences");
}

TJobResult ReadTheEeprom(TBoardSession& session, std::vector<std::uint8_t>& eeprom, bool again)
{
    const TProgrammerLink& link = session.Link();
    if (!link.Chip || link.Chip->Eeprom.Size == 0) {
        session.FrontEnd().Warn("The chip has no EEPROM that this program knows of. Nothing was read from it.");
        return TJobResult::UnknownChip;
    }
    session.FrontEnd().PassBegins(again ? "Reading the EEPROM again" : "Reading the EEPROM",
                                  EepromReadWaitsNs(link.Chip->Eeprom.Size, LinkPace(link)), link.PhaseNs);
    if (ReadEeprom(&link, eeprom, again ? kReadingEepromAgain : kReadingEeprom)) return TJobResult::FlashRead;
    return StoppedOrNoAnswer(session);
}
