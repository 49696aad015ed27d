#include "short_hold_checks.h"

#include "hold_measure.h"

bool FailedAtAShortHold(const TBoardSession& session, TJobResult result)
{
    const bool failed = result == TJobResult::Differences || result == TJobResult::NoAnswer
                        || result == TJobResult::HoldTooShort;
    return failed && session.PassUnderWayNs() != 0 && session.PassUnderWayNs() < kDefaultPhaseNs;
}

TJobResult ShortHoldVerdict(TBoardSession& session, TJobResult result, const char* what)
{
    if (!FailedAtAShortHold(session, result)) return result;
    std::string text = std::string("The ") + what + " failed at a hold of " + HoldText(session.PassUnderWayNs())
                       + " per level, shorter than the default " + HoldText(kDefaultPhaseNs)
                       + ": run again with a longer hold.";
    switch (session.ChipState()) {
    case TChipState::Erased: text += " The chip is erased and nothing was written to it."; break;
    case TChipState::PartlyWritten: text += " The chip is erased and its flash written in part, not verified."; break;
    case TChipState::Written: text += " The chip's flash is written whole but not verified."; break;
    case TChipState::EepromPartlyWritten:
    case TChipState::EepromAfterFlash: text += " The EEPROM's writing is not verified."; break;
    case TChipState::NothingSent:
    case TChipState::Untouched:
    case TChipState::FusesPartlyWritten:
    case TChipState::TrialMisheard: break;
    }
    session.FrontEnd().Warn(text);
    return TJobResult::HoldTooShort;
}

TJobResult DifferencesAtAShortHold(TBoardSession& session,
                                   const std::function<std::optional<bool>(const TProgrammerLink&)>& verify,
                                   const std::string& verdict)
{
    TLoadFrontEnd& frontEnd = session.FrontEnd();
    ShowStatus(&frontEnd, "Verifying again at the default hold of " + HoldText(kDefaultPhaseNs) + "...");
    TProgrammerLink again = session.Link();
    again.PhaseNs = kDefaultPhaseNs;
    again.EveryEchoCounts = false;
    again.Reporter = nullptr;
    const std::optional<bool> same = verify(again);
    if (session.StopRequested()) return TJobResult::Stopped;
    if (same && *same) {
        ShowError(&frontEnd, "At the default hold the chip reads back as the file: the short hold misread it.");
        return TJobResult::HoldTooShort;
    }
    session.ClearTheHoldOfBlame();
    ShowError(&frontEnd, "The differences are there at the default hold too: they are in the chip.");
    ShowStatus(&frontEnd, verdict);
    return TJobResult::Differences;
}

TJobResult ReadAgreeing(TBoardSession& session, std::vector<std::uint8_t>& memory,
                        const std::function<TJobResult(std::vector<std::uint8_t>&, bool again)>& read)
{
    const TJobResult first = read(memory, false);
    if (first != TJobResult::FlashRead || session.Link().PhaseNs >= kDefaultPhaseNs) return first;
    std::vector<std::uint8_t> second;
    if (const TJobResult result = read(second, true); result != TJobResult::FlashRead) return result;
    if (second == memory) {
        ShowStatus(&session.FrontEnd(), "The two readings agree");
        return first;
    }
    ShowError(&session.FrontEnd(), "The two readings differ.");
    return TJobResult::Differences;
}
