#include "board_session.h"

#include "hold_measure.h"
#include "line_trace.h"
#include "platform/pin_stream.h"
#include "port_opener.h"
#include "slow_lines.h"

#include <algorithm>

namespace {

// The chip named among those that share its signature, and the others.
std::string NamedSharerText(const TChipIdentity& identity, const TAvrChip& named)
{
    std::string others;
    for (const TAvrChip* row : identity.Rows) {
        if (row == &named) continue;
        others += std::string(others.empty() ? "" : " and ") + "the " + row->Name + "'s";
    }
    return ChipDescription(named) + ", as named: the signature is " + others + " too";
}

std::string WrongChipText(const TChipIdentity& identity, const TSignature& signature, const TAvrChip& expected,
                          const char* nothingDone)
{
    const std::string found = identity.Chip ? std::string(identity.Chip->Name) + " (" + SignatureText(signature) + ")"
                                            : ChipIdentityText(identity, signature, nullptr);
    return "The chip is " + found + ", not the " + expected.Name + " that was asked for. " + nothingDone;
}

std::string SharedSignatureText(const TChipIdentity& identity, const TSignature& signature, const char* nothingDone)
{
    return "The signature " + SignatureText(signature) + " is " + SharedRowsText(identity)
           + ", which are programmed differently: name the chip (-p on the command line). " + nothingDone;
}

} // namespace

std::string ChipIdentityText(const TChipIdentity& identity, const TSignature& signature, const TAvrChip* named)
{
    if (const TAvrChip* row = SharedRowNamed(identity, named)) return NamedSharerText(identity, *row);
    switch (identity.Kind) {
    case TSignatureKind::Known: return ChipDescription(*identity.Chip);
    case TSignatureKind::Shared:
        return SharedRowsText(identity) + " (" + SignatureText(signature) + "), which this signature does not tell apart";
    case TSignatureKind::Locked: return "a locked chip (" + SignatureText(signature) + "), taken as byte-wise";
    case TSignatureKind::NotAtmel: return "no Atmel signature (" + SignatureText(signature) + "), taken as byte-wise";
    case TSignatureKind::UnknownAtmel: break;
    }
    return "an unknown chip (" + SignatureText(signature) + ")";
}

TBoardSession::TBoardSession(const TLoadSettings& settings, TLoadFrontEnd& frontEnd, TDelayLoop& delay,
                             const std::atomic<bool>* stop, TJobOutcome& outcome)
    : settings_(settings), frontEnd_(frontEnd), delay_(delay), stop_(stop), outcome_(outcome),
      passHoldNs_(settings.PhaseNs)
{
}

TBoardSession::~TBoardSession() = default;

void TBoardSession::ShowAdapter(const platform::PinStream& stream)
{
    ShowStatus(&frontEnd_, stream.Description());
    if (const std::string clock = stream.ByteClock().Text(); !clock.empty()) frontEnd_.AdapterFound(clock);
}

TJobResult TBoardSession::Open(const std::string& portName, const std::vector<std::string>& protectedFiles,
                               const char* progPrompt)
{
    if (!frontEnd_.Confirm(load_text::kRunJumper)) return TJobResult::Cancelled;
    outcome_.ChipState = TChipState::NothingSent;
    std::string whyNot;
    std::string note;
    port_ = OpenPortByName(portName, settings_, &whyNot, protectedFiles, &note);
    if (!port_) frontEnd_.PortNotOpened(load_text::kUnableToOpen + portName, whyNot);
    else if (const platform::PinStream* stream = port_->Stream()) ShowAdapter(*stream);
    else if (!note.empty()) ShowStatus(&frontEnd_, note);
    if (port_ && !settings_.TracePath.empty()) {
        const std::string image = protectedFiles.empty() ? std::string() : protectedFiles.front();
        port_ = RecordLines(std::move(port_), settings_.TracePath, PortLabel(portName, settings_), image);
    }
    frontEnd_.PortOpenTried();
    // A window's event pump can end a job inside this one, closing nothing
    // of ours; look at the port again all the same.
    if (!port_) return TJobResult::PortNotOpened;
    return frontEnd_.Confirm(progPrompt) ? TJobResult::Verified : TJobResult::Cancelled;
}

void TBoardSession::Calibrate()
{
    delay_.Calibrate();
    // A stop during the calibration reaches the link before its first
    // instruction, which then never goes out.
    if (!(stop_ && stop_->load(std::memory_order_relaxed))) outcome_.ChipState = TChipState::Untouched;
    link_ = TProgrammerLink{port_.get(), &delay_};
    link_.Reporter = &frontEnd_;
    link_.PhaseNs = std::max(settings_.PhaseNs, kDefaultPhaseNs);
    link_.StopRequested = stop_;
    link_.Watcher = frontEnd_.InstructionWatcher();
}

TJobResult TBoardSession::Enable()
{
    if (EnableProgramming(&link_)) return TJobResult::Verified;
    if (StopRequested()) return TJobResult::Stopped;
    frontEnd_.Warn(load_text::kNoAnswer);
    return TJobResult::NoAnswer;
}

TJobResult TBoardSession::OpenAndEnable(const std::string& portName,
                                        const std::vector<std::string>& protectedFiles, const char* progPrompt)
{
    if (const TJobResult opened = Open(portName, protectedFiles, progPrompt); opened != TJobResult::Verified)
        return opened;
    Calibrate();
    return Enable();
}

TJobResult TBoardSession::IdentifyForReading(const char* nothingDone, bool nameOnly)
{
    const TSignature signature = ReadSignature(&link_);
    const TChipIdentity identity = IdentifyChip(signature);
    frontEnd_.ChipFound(ChipIdentityText(identity, signature, settings_.ExpectedChip));
    link_.Chip = identity.Chip;
    if (StopRequested()) return TJobResult::Stopped;
    if (nameOnly && identity.Kind == TSignatureKind::Shared && !settings_.ExpectedChip) return TJobResult::Verified;
    return TakeTheChip(identity, signature, nothingDone);
}

TJobResult TBoardSession::TakeTheChip(const TChipIdentity& identity, const TSignature& signature,
                                      const char* nothingDone)
{
    const TAvrChip* expected = settings_.ExpectedChip;
    link_.Chip = identity.Chip;
    if (identity.Kind == TSignatureKind::Shared) {
        link_.Chip = SharedRowNamed(identity, expected);
        if (link_.Chip) return TJobResult::Verified;
        if (!expected) {
            frontEnd_.Warn(SharedSignatureText(identity, signature, nothingDone));
            return TJobResult::UnknownChip;
        }
    }
    if (!expected || identity.Chip == expected) return TJobResult::Verified;
    frontEnd_.Warn(WrongChipText(identity, signature, *expected, nothingDone));
    return TJobResult::WrongChip;
}

void TBoardSession::HoldForThePasses()
{
    link_.PhaseNs = passHoldNs_;
    link_.EveryEchoCounts = passHoldNs_ < kDefaultPhaseNs;
    passUnderWayNs_ = passHoldNs_;
}

void TBoardSession::SayWhenTheLinesAreSlow(const std::vector<std::uint8_t>* flash,
                                           const std::vector<std::uint8_t>* eeprom)
{
    if (link_.Port->Stream()) return;
    const std::string hint = SlowLinesHint(link_.LineCallNs, InstructionsToWriteAndVerify(flash, eeprom));
    if (hint.empty()) return;
    ShowStatus(&frontEnd_, settings_.ModemLinesOnly ? hint + " The modem lines were asked for (--lines modem)." : hint);
}

void TBoardSession::SayTheHoldIsNotMeasured()
{
    if (settings_.MeasureHold)
        ShowStatus(&frontEnd_, "Hold " + HoldText(passHoldNs_) + " per level: measured only before a Chip Erase");
}
