#pragma once

#include "agreed_reading.h"
#include "avr_chips.h"
#include "communic.h"
#include "job_types.h"
#include "load_front_end.h"
#include "load_settings.h"

#include <algorithm>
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
//
// On a cable that drives RESET from TXD, every move of JP2 is the
// session's own and no jumper prompt is shown: the PROG prompt becomes
// RESET held low with the clock low, Programming Enable comes after a
// positive pulse on RESET and 20 ms, again a few times while 0x53 does not
// come back (the datasheets' serial programming algorithm), and RESET is
// let high on every way out, so that the chip runs its program.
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
    void Close();
    bool Confirm(const std::string& prompt) { return frontEnd_.Confirm(prompt); }
    // True on a cable that drives RESET: no jumper to move.
    bool DrivesReset() const { return settings_.Reset != TResetWiring::Jumper; }

    // Calibrates the busy-wait moments before the first instruction, where
    // the port's lines need it, and makes the link.
    // Until the passes begin, the hold is never shorter than the default:
    // what is sent there is not checked byte for byte afterwards.
    void Calibrate();
    // Programming Enable, which must be answered. Verified means: go on.
    TJobResult Enable();
    // The Programming Enable before the erase, its echo in `echo`: on the
    // jumper sent once, whatever the answer (the erase goes out all the
    // same, as it always has); on a cable that drives RESET, after RESET
    // pulses, and a chip that never answers stops the job here, nothing
    // erased, with the wiring assumed named. Verified means: go on.
    TJobResult EnableBeforeErase(std::uint8_t& echo);
    // After the Chip Erase, before the writing: JP2 to RUN and back to
    // PROG at the operator's hand, or on a cable a RESET pulse and
    // Programming Enable again. Verified means: go on.
    TJobResult ReloadAfterErase();
    // What comes before reading the chip: Open, Calibrate and Enable.
    TJobResult OpenAndEnable(const std::string& portName, const std::vector<std::string>& protectedFiles,
                             const char* progPrompt);
    // The chip that answered, said to the front end and taken for the
    // link; Verified when it is the one the operator expects. `nameOnly`:
    // the job only says which chip answered, so a signature that several
    // chips share is no reason to stop.
    TJobResult IdentifyForReading(const char* nothingDone = "Nothing was read.", bool nameOnly = false);
    // The chip's three signature bytes, read twice alike: the signature
    // picks the chip's row, and with it the bits that would cut this
    // programmer off. Verified when `signature` holds them; Stopped on a
    // stop during the reads (never taken for an unknown chip); NoAnswer,
    // said with `nothingDone`, when the two readings differ.
    TJobResult ReadTheSignature(std::optional<TAgreed<TSignature>>& signature, const char* nothingDone);
    // The row the link works with: the one the signature names, or of the
    // rows that share the signature, the one the operator named. Said to
    // the operator, and not Verified, when the chip is not the one named
    // (WrongChip) or a shared signature was met without a name
    // (UnknownChip); `nothingDone` says what was spared.
    TJobResult TakeTheChip(const TAgreed<TSignature>& signature, const char* nothingDone);

    // Reads a value twice with `readOnce(T&)`, which returns `done` when it
    // read the value, at no shorter than the default hold whatever the
    // passes go at. Anything else it returns (no answer, a stop) ends the
    // reading and is returned.
    template <typename T, typename ReadOnce>
    TJobResult ReadTwice(TJobResult done, TTwoReadings<T>& readings, ReadOnce readOnce)
    {
        const std::uint32_t passHold = link_.PhaseNs;
        link_.PhaseNs = std::max(passHold, kDefaultPhaseNs);
        TJobResult result = readOnce(readings.First);
        if (result == done) result = readOnce(readings.Second);
        link_.PhaseNs = passHold;
        return result;
    }
    // Two readings of `what` that differ: said with both ("1E 93 0B, then
    // 1E 93 0A") and what was spared; the job ends as when the chip does
    // not answer. Returns NoAnswer.
    TJobResult ReadingsDiffer(const std::string& what, const std::string& first, const std::string& second,
                              const std::string& nothingDone);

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
    void MoveReset(bool high);
    void HoldInReset();
    void PulseReset();
    std::uint8_t EnableAfterReset();
    void ReleaseReset();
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
