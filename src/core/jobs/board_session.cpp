#include "board_session.h"

#include "hold_measure.h"
#include "line_trace.h"
#include "platform/board_wiring.h"
#include "platform/pin_stream.h"
#include "platform/time_source.h"
#include "port_checks.h"
#include "port_opener.h"
#include "slow_lines.h"

#include <algorithm>

namespace {

// After RESET falls, the chip takes serial programming instructions once
// 20 ms have passed (the datasheets' serial programming algorithm).
constexpr std::uint32_t kAfterResetMs = 20;
// Programming Enable, each after its own RESET pulse, until 0x53 comes back.
constexpr int kEnableTries = 4;

// What the operator reads when the chip never answered on a cable that
// drives RESET: the wiring the job assumed, and what else to try.
std::string WrongWiringText(TResetWiring wiring)
{
    const bool inverted = wiring == TResetWiring::InvertedTxd;
    return std::string(load_text::kNoAnswer) + ": the chip did not answer with RESET on TXD, a break holding it "
           + (inverted ? "high (--reset !txd)" : "low (--reset txd)") + ". Nothing was erased. Try "
           + (inverted ? "--reset txd (TARNWICK_RESET=txd)" : "--reset !txd (TARNWICK_RESET=!txd)")
           + " for a cable of the other polarity, or the jumper (no --reset, TARNWICK_RESET unset) for a board "
             "whose RESET is not on TXD.";
}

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

// Whatever way the session ends, the chip is let run its program, and the
// link's port failure outlives the session, for the job's result.
TBoardSession::~TBoardSession()
{
    ReleaseReset();
    if (!link_.PortFailure.empty()) outcome_.PortFailure = link_.PortFailure;
}

void TBoardSession::Close()
{
    ReleaseReset();
    port_.reset();
}

void TBoardSession::ShowAdapter(const platform::PinStream& stream)
{
    ShowStatus(&frontEnd_, stream.Description());
    if (const std::string clock = stream.ByteClock().Text(); !clock.empty()) frontEnd_.AdapterFound(clock);
}

TJobResult TBoardSession::Open(const std::string& portName, const std::vector<std::string>& protectedFiles,
                               const char* progPrompt)
{
    if (!DrivesReset() && !frontEnd_.Confirm(load_text::kRunJumper)) return TJobResult::Cancelled;
    outcome_.ChipState = TChipState::NothingSent;
    std::string whyNot;
    std::string note;
    port_ = OpenPortByName(portName, settings_, &whyNot, protectedFiles, &note);
    if (!port_) frontEnd_.PortNotOpened(load_text::kUnableToOpen + portName, whyNot);
    else if (const platform::PinStream* stream = port_->Stream()) ShowAdapter(*stream);
    else if (!note.empty()) ShowStatus(&frontEnd_, note);
    if (port_ && !settings_.TracePath.empty()) {
        // The recorder refuses such a trace too, on standard error, which
        // a window's operator does not see.
        if (const std::string refusal = TraceFileRefusal(portName, settings_, protectedFiles); !refusal.empty())
            ShowError(&frontEnd_, "No trace written: " + refusal);
        std::vector<std::string> spared = SimulatedBoardFiles(portName, settings_);
        spared.insert(spared.end(), protectedFiles.begin(), protectedFiles.end());
        port_ = RecordLines(std::move(port_), settings_.TracePath, PortLabel(portName, settings_), spared,
                            settings_.Reset);
    }
    frontEnd_.PortOpenTried();
    // A window's event pump can end a job inside this one, closing nothing
    // of ours; look at the port again all the same.
    if (!port_) return TJobResult::PortNotOpened;
    if (DrivesReset()) {
        HoldInReset();
        return TJobResult::Verified;
    }
    return frontEnd_.Confirm(progPrompt) ? TJobResult::Verified : TJobResult::Cancelled;
}

void TBoardSession::MoveReset(bool high)
{
    port_->SetBreak(BreakFor(settings_.Reset, high));
    frontEnd_.ResetMoved(high);
}

// JP2 moved to PROG: the clock low first, then RESET.
void TBoardSession::HoldInReset()
{
    port_->SetRts(LineStateFor(kClockLine, false));
    MoveReset(false);
}

// A positive pulse with the clock low, held the link's hold (never less
// than the default: two cycles of the slowest chip clock and more), then
// the chip's time to take instructions.
void TBoardSession::PulseReset()
{
    port_->SetRts(LineStateFor(kClockLine, false));
    MoveReset(true);
    delay_.WaitNs(std::max(link_.PhaseNs, kDefaultPhaseNs));
    MoveReset(false);
    platform::Sleep(kAfterResetMs);
}

std::uint8_t TBoardSession::EnableAfterReset()
{
    std::uint8_t echo = 0;
    for (int tries = 0; tries < kEnableTries && echo != kChipAnswered && !StopRequested(); ++tries) {
        PulseReset();
        if (!StopRequested()) echo = SendProgrammingEnable(&link_);
    }
    return echo;
}

// Also on the way out of an exception: the line first, and the front end
// told only if it can be without throwing again.
void TBoardSession::ReleaseReset()
{
    if (!port_ || !DrivesReset()) return;
    port_->SetBreak(BreakFor(settings_.Reset, true));
    try {
        frontEnd_.ResetMoved(true);
    } catch (...) {
    }
}

void TBoardSession::Calibrate()
{
    // An adapter that clocks the lines from a buffer holds every level
    // itself: the busy-wait's half second is spared, and a wait asked of it
    // later (a RESET pulse) calibrates it first.
    if (!port_->Stream()) delay_.Calibrate();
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
    if (DrivesReset()) {
        std::uint8_t echo = 0;
        return EnableBeforeErase(echo);
    }
    if (EnableProgramming(&link_)) return TJobResult::Verified;
    if (StopRequested()) return TJobResult::Stopped;
    frontEnd_.Warn(load_text::kNoAnswer);
    return TJobResult::NoAnswer;
}

TJobResult TBoardSession::EnableBeforeErase(std::uint8_t& echo)
{
    echo = DrivesReset() ? EnableAfterReset() : SendProgrammingEnable(&link_);
    if (!DrivesReset() || echo == kChipAnswered) return TJobResult::Verified;
    if (StopRequested()) return TJobResult::Stopped;
    frontEnd_.Warn(WrongWiringText(settings_.Reset));
    return TJobResult::NoAnswer;
}

TJobResult TBoardSession::ReloadAfterErase()
{
    if (!DrivesReset()) return frontEnd_.Confirm(load_text::kReloadJumper) ? TJobResult::Verified : TJobResult::Cancelled;
    if (EnableAfterReset() == kChipAnswered) return TJobResult::Verified;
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
    std::optional<TAgreed<TSignature>> signature;
    if (const TJobResult read = ReadTheSignature(signature, nothingDone); read != TJobResult::Verified) return read;
    const TChipIdentity identity = IdentifyChip(**signature);
    frontEnd_.ChipFound(ChipIdentityText(identity, **signature, settings_.ExpectedChip));
    link_.Chip = identity.Chip;
    if (nameOnly && identity.Kind == TSignatureKind::Shared && !settings_.ExpectedChip) return TJobResult::Verified;
    return TakeTheChip(*signature, nothingDone);
}

TJobResult TBoardSession::ReadTheSignature(std::optional<TAgreed<TSignature>>& signature, const char* nothingDone)
{
    TTwoReadings<TSignature> readings;
    const TJobResult read = ReadTwice(TJobResult::Verified, readings, [this](TSignature& into) {
        into = ReadSignature(&link_);
        return StopRequested() ? TJobResult::Stopped : TJobResult::Verified;
    });
    if (read != TJobResult::Verified) return read;
    signature = AgreedOf(readings);
    if (signature) return TJobResult::Verified;
    return ReadingsDiffer("signature", SignatureText(readings.First), SignatureText(readings.Second), nothingDone);
}

TJobResult TBoardSession::TakeTheChip(const TAgreed<TSignature>& signature, const char* nothingDone)
{
    const TChipIdentity identity = IdentifyChip(*signature);
    const TAvrChip* expected = settings_.ExpectedChip;
    link_.Chip = identity.Chip;
    if (identity.Kind == TSignatureKind::Shared) {
        link_.Chip = SharedRowNamed(identity, expected);
        if (link_.Chip) return TJobResult::Verified;
        if (!expected) {
            frontEnd_.Warn(SharedSignatureText(identity, *signature, nothingDone));
            return TJobResult::UnknownChip;
        }
    }
    if (!expected || identity.Chip == expected) return TJobResult::Verified;
    frontEnd_.Warn(WrongChipText(identity, *signature, *expected, nothingDone));
    return TJobResult::WrongChip;
}

TJobResult TBoardSession::ReadingsDiffer(const std::string& what, const std::string& first, const std::string& second,
                                         const std::string& nothingDone)
{
    frontEnd_.Warn("The " + what + " read differently twice (" + first + ", then " + second + "). " + nothingDone
                   + " Check the cable, the board's power and the jumper, then start again.");
    return TJobResult::NoAnswer;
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
