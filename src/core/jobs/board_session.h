#pragma once

#include "avr_chips.h"
#include "communic.h"
#include "job_types.h"
#include "load_front_end.h"
#include "load_settings.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// One stretch of work on the board, from the first jumper prompt to the
// closed port: the port, the operator's prompts, the calibration, the
// link to the chip and the chip it found, what was done to the chip so far,
// and the hold the passes go at. A job is a short list of operations over
// one session; the session closes its port on every way out, exceptions
// included. The front end, the delay loop and the outcome belong to the
// caller.
namespace platform {
class PinStream;
}

class TBoardSession {
public:
    TBoardSession(const TLoadSettings& settings, TLoadFrontEnd& frontEnd, TDelayLoop& delay,
                  const std::atomic<bool>* stop, TJobOutcome& outcome);
    ~TBoardSession();
    TBoardSession(const TBoardSession&) = delete;
    TBoardSession& operator=(const TBoardSession&) = delete;

    const TLoadSettings& Settings() const { return settings_; }
    TLoadFrontEnd& FrontEnd() { return frontEnd_; }
    TProgrammerLink& Link() { return link_; }
    bool StopRequested() const { return StopWasRequested(&link_); }

    // The RUN prompt, the port (sparing `protectedFiles`: neither the trace
    // nor a simulated board's files overwrite them), then `progPrompt`.
    // Verified means: go on.
    TJobResult Open(const std::string& portName, const std::vector<std::string>& protectedFiles,
                    const char* progPrompt);
    bool PortIsOpen() const { return port_ != nullptr; }
    void Close() { port_.reset(); }
    bool Confirm(const std::string& prompt) { return frontEnd_.Confirm(prompt); }

    // Calibrates moments before the first instruction and makes the link.
    // Until the passes begin, the hold is never shorter than the default:
    // what is sent there is not checked byte for byte afterwards.
    void Calibrate();
    // Programming Enable, which must be answered. Verified means: go on.
    TJobResult Enable();
    // What comes before reading the chip: Open, Calibrate and Enable.
    TJobResult OpenAndEnable(const std::string& portName, const std::vector<std::string>& protectedFiles,
                             const char* progPrompt);
    // The chip that answered, said to the front end and taken for the
    // link; Verified when it is the one the operator expects. `nameOnly`:
    // the job only says which chip answered, so a signature that several
    // chips share is no reason to stop.
    TJobResult IdentifyForReading(const char* nothingDone = "Nothing was read.", bool nameOnly = false);
    // The row the link works with: the one the signature names, or of the
    // rows that share the signature, the one the operator named. Said to
    // the operator, and not Verified, when the chip is not the one named
    // (WrongChip) or a shared signature was met without a name
    // (UnknownChip); `nothingDone` says what was spared.
    TJobResult TakeTheChip(const TChipIdentity& identity, const TSignature& signature, const char* nothingDone);

    TChipState ChipState() const { return outcome_.ChipState; }
    void SetChipState(TChipState state) { outcome_.ChipState = state; }
    TJobOutcome& Outcome() { return outcome_; }

    // The hold the writing, verification and reading will go at: the one
    // asked for unless measured.
    std::uint32_t PassHoldNs() const { return passHoldNs_; }
    void SetPassHold(std::uint32_t phaseNs) { passHoldNs_ = phaseNs; }
    // The passes begin: the link goes at the pass hold from here on.
    void HoldForThePasses();
    // The hold of the writing or verification under way; 0 before either.
    std::uint32_t PassUnderWayNs() const { return passUnderWayNs_; }
    // What failed there was the chip's, not the hold's.
    void ClearTheHoldOfBlame() { passUnderWayNs_ = kDefaultPhaseNs; }
    // On a port whose line calls are slow, before a long write of these
    // images (either may be null): what the calls cost and what is faster.
    void SayWhenTheLinesAreSlow(const std::vector<std::uint8_t>* flash, const std::vector<std::uint8_t>* eeprom);
    // A job with no Chip Erase has nothing that would clear what a failed
    // trial might leave in the chip: it does not measure the hold.
    void SayTheHoldIsNotMeasured();

private:
    // The adapter on the status line, and its byte clock to the front end.
    void ShowAdapter(const platform::PinStream& stream);

    const TLoadSettings& settings_;
    TLoadFrontEnd& frontEnd_;
    TDelayLoop& delay_;
    const std::atomic<bool>* stop_;
    TJobOutcome& outcome_;
    std::unique_ptr<platform::SerialPort> port_;
    TProgrammerLink link_{};
    std::uint32_t passHoldNs_;
    std::uint32_t passUnderWayNs_ = 0;
};

// "ATtiny2313 (1E 91 0A), 1024 words, pages of 16", "a locked chip (00 01
// 02), taken as byte-wise": what the front end is told of the chip found.
// `named`, the part the operator named, picks one of the chips that share
// a signature: "AT90USB82 (1E 93 82), 4096 words, pages of 64, as named:
// the signature is the ATA6285's and the ATA6289's too".
std::string ChipIdentityText(const TChipIdentity& identity, const TSignature& signature,
                             const TAvrChip* named = nullptr);
