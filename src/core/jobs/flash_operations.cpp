#include "flash_operations.h"

#include "eeprom_operations.h"
#include "fuse_values.h"
#include "hex_records.h"
#include "load_estimate.h"
#include "short_hold_checks.h"

#include <algorithm>
#include <cstdio>
#include <optional>

namespace {

std::string ReadErrorText(std::uint32_t wordAddress)
{
    char text[64];
    std::snprintf(text, sizeof text, "Communications error at word address %x", unsigned{wordAddress});
    return text;
}

// Why a pass gave up: a stop, a record it refused, or a chip that stopped
// answering Programming Enable.
TJobResult PassFailure(const TProgrammerLink& link, const std::vector<std::uint8_t>& image)
{
    if (StopWasRequested(&link)) return TJobResult::Stopped;
    if (!CheckHexImage(image.data(), image.size(), FlashByteEnd(&link)).Ok()) return TJobResult::BadImage;
    return TJobResult::NoAnswer;
}

// A chip locked in mode 3 reads its flash as 0x00 and ignores writes:
// the front end hears of its lock bits when they explain what was read.
void TellWhenLocked(TBoardSession& session)
{
    const TProgrammerLink& link = session.Link();
    if (!link.Chip || !ChipCanRead(*link.Chip, TFuseTarget::Lock)) return;
    std::uint8_t lock = 0xFF;
    if (!ReadLockByte(&link, lock)) return;
    const TLockBitPlaces places = LockBitPlaces(*link.Chip);
    const bool lb1 = (lock & places.Lb1) == 0;
    const bool lb2 = (lock & places.Lb2) == 0;
    if (lb1 || lb2) session.FrontEnd().ChipIsLocked(lock, lb1, lb2);
}

// A locked chip answers every read alike; the datasheets do not say with
// what. One value throughout, other than the erased 0xFF, is worth a look
// at the lock bits.
bool ReadsAsLocked(const std::vector<std::uint8_t>& flash)
{
    if (flash.empty() || flash.front() == 0xFF) return false;
    return std::all_of(flash.begin(), flash.end(), [&](std::uint8_t byte) { return byte == flash.front(); });
}

} // namespace

bool FlashImageFits(TBoardSession& session, const std::vector<std::uint8_t>& image)
{
    const TProgrammerLink& link = session.Link();
    const THexCheck check = CheckHexImage(image.data(), image.size(), FlashByteEnd(&link));
    if (check.Ok()) return true;
    return ReportLineError(link.Reporter, HexErrorText(check.error), check.recordNumber);
}

TJobResult WriteAndVerifyFlash(TBoardSession& session, const std::vector<std::uint8_t>& image,
                               const std::vector<std::uint8_t>* eepromAfter)
{
    const TProgrammerLink& link = session.Link();
    const std::uint64_t flashNs = LoadWaitsNs(image, LinkPace(link), link.Chip);
    if (eepromAfter && link.Chip)
        session.FrontEnd().PassBegins("Writing and verifying the flash and the EEPROM",
                                      flashNs + EepromPassNs(link, *eepromAfter), link.PhaseNs);
    else
        session.FrontEnd().PassBegins("Writing and verifying the flash", flashNs, link.PhaseNs);
    ShowProgress(&session.FrontEnd(), 0);
    session.SetChipState(TChipState::PartlyWritten);
    if (!ProgramHexImage(&link, image.data(), image.size())) return PassFailure(link, image);
    session.SetChipState(TChipState::Written);
    return VerifyFlash(session, image);
}

TJobResult VerifyFlash(TBoardSession& session, const std::vector<std::uint8_t>& image, TVerifyAfter after)
{
    const TProgrammerLink& link = session.Link();
    // After a write, the write's own announcement counted the verification.
    if (after == TVerifyAfter::Nothing)
        session.FrontEnd().PassBegins("Verifying the flash", VerifyWaitsNs(image, LinkPace(link), link.Chip),
                                      link.PhaseNs);
    bool same = true;
    if (!VerifyHexImage(&link, image.data(), image.size(), &same, after)) return PassFailure(link, image);
    if (same) return TJobResult::Verified;
    TellWhenLocked(session);
    if (link.PhaseNs >= kDefaultPhaseNs) return TJobResult::Differences;
    return DifferencesAtAShortHold(session, [&](const TProgrammerLink& again) {
        bool sameAgain = true;
        if (!VerifyHexImage(&again, image.data(), image.size(), &sameAgain, after)) return std::optional<bool>();
        return std::optional<bool>(sameAgain);
    }, VerifyVerdictText(false, after));
}

TJobResult ReadFlash(TBoardSession& session, std::uint32_t words, std::vector<std::uint8_t>& flash,
                     const char* status)
{
    TProgrammerLink& link = session.Link();
    TLoadFrontEnd& frontEnd = session.FrontEnd();
    frontEnd.PassBegins("Reading the flash", FlashReadWaitsNs(words, LinkPace(link), link.Chip), link.PhaseNs);
    ShowStatus(&frontEnd, status);
    flash.assign(std::size_t{words} * 2, 0xFF);
    bool allRead = true;
    std::vector<std::uint32_t> addresses;
    std::vector<TWordRead> read;
    for (std::uint32_t first = 0; first < words; first += kFlashWordsPerReadBatch) {
        if (StopWasRequested(&link)) return TJobResult::Stopped;
        ShowProgress(&frontEnd, static_cast<int>(std::uint64_t{first} * 100 / words));
        const std::uint32_t count = std::min(kFlashWordsPerReadBatch, words - first);
        addresses.resize(count);
        read.resize(count);
        for (std::uint32_t i = 0; i < count; ++i) addresses[i] = first + i;
        ReadProgramWords(&link, addresses, read);
        if (StopWasRequested(&link)) return TJobResult::Stopped;
        for (std::uint32_t i = 0; i < count; ++i) {
            const std::uint32_t address = first + i;
            if (!read[i].Echoed) {
                ShowError(&frontEnd, ReadErrorText(address));
                allRead = false;
            }
            flash[2 * address] = static_cast<std::uint8_t>(read[i].Value >> 8); // the word's low byte
            flash[2 * address + 1] = static_cast<std::uint8_t>(read[i].Value & 0xFF);
        }
    }
    if (!allRead) return TJobResult::NoAnswer;
    if (ReadsAsLocked(flash)) TellWhenLocked(session);
    ShowProgress(&frontEnd, 100);
    ShowStatus(&frontEnd, "Read ok");
    return TJobResult::FlashRead;
}
