#pragma once

#include "load_front_end.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

// The Load job's front end on a terminal: each status text on a line of
// its own on standard output (a text repeated is printed once), warnings
// and reasons on standard error, prompts answered with Enter, y or yes (go
// on) or n (cancel), end of input or Ctrl-C (cancel), and a progress bar on
// standard error when it is a terminal. A pass's bar is ended (brought to
// 100 %) before the status text that concludes the pass is printed.
class TTerminalFrontEnd final : public TLoadFrontEnd, private TInstructionWatcher {
public:
    struct Choices {
        bool AnswerPrompts = false; // every prompt is OK at once
        bool Quiet = false;         // no status texts or progress: warnings, errors and differences only
        bool Verbose = false;       // every instruction and its answer
        bool DrawProgress = false;  // standard error is a terminal
        bool SimulatedBoard = false; // the port is a simulated board: no jumper to move
        bool SayAdapter = false;    // what was found of the adapter (-v, info)
        // The job's time as said before it began, on the modem lines' pace
        // (0: none): a pass says its own only where it reads otherwise, as
        // on an adapter that clocks from a buffer.
        std::uint64_t JobTimeSaidNs = 0;
        std::string PortAdvice;      // what to check when the port cannot be opened
    };

    TTerminalFrontEnd(Choices choices, std::FILE* input, std::FILE* output, std::FILE* errors);

    bool Confirm(const std::string& prompt) override;
    // Asked even when every other prompt is answered at once; only "yes"
    // typed out goes on.
    bool ConfirmUnsafe(const std::string& prompt) override;
    bool AnswersEveryPrompt() const override { return choices_.AnswerPrompts; }
    void Warn(const std::string& text) override;
    void SetStatusText(const std::string& text) override;
    void SetErrorText(const std::string& text) override;
    void ReportDifference(std::uint32_t wordAddress, std::uint16_t inChip, std::uint16_t inFile,
                          std::uint16_t namedMask) override;
    void SetProgress(int position) override;
    void PortNotOpened(const std::string& statusText, const std::string& reason) override;
    void ChipFound(const std::string& description) override;
    // Printed with -v, among the instructions.
    void ResetMoved(bool high) override;
    void AdapterFound(const std::string& detail) override;
    void PassBegins(const std::string& what, std::uint64_t waitsNs, std::uint32_t phaseNs) override;
    void ChipIsLocked(std::uint8_t lockByte, bool lb1, bool lb2) override;
    TInstructionWatcher* InstructionWatcher() override { return choices_.Verbose ? this : nullptr; }

    // Ends the job's output: a progress bar on the screen is brought to 100 %
    // when the job `completed`, and ended with its line; differences left
    // unprinted are counted.
    void Finish(bool completed);
    // The chip named itself during the job.
    bool ChipAnswered() const { return chipAnswered_; }
    // An instruction went unanswered on the way ("Communication error").
    bool LinkFaultSeen() const { return linkFault_; }
    // Why the chip's flash read as it did, when its lock bits explain it;
    // empty when they do not.
    const std::string& LockText() const { return lockText_; }

    // A prompt of the job, as it reads on a terminal: the job's prompts
    // name the windows' OK button, which is Enter here.
    static std::string TerminalPrompt(const std::string& prompt);
    // "[####    ]  42%  0:17, about 0:23 left": the bar at `position` of a
    // pass `elapsedNs` under way; `remainingNs` is left out when zero.
    static std::string ProgressLine(int position, std::uint64_t elapsedNs, std::uint64_t remainingNs);

private:
    // The first differences are printed; the rest only counted.
    static constexpr int kDifferencesShown = 10;

    void InstructionExchanged(const TInstructionBytes& sent, const TInstructionBytes& answer,
                              bool pageChip) override;
    void PrintLine(std::FILE* stream, const std::string& text);
    bool AskOnce(const std::string& prompt, bool& answered);
    void CountHiddenDifferences();
    void EraseProgress();
    void DrawProgress();
    void EndProgress();
    std::uint64_t RemainingNs(std::uint64_t elapsedNs) const;

    Choices choices_;
    std::FILE* input_;
    std::FILE* output_;
    std::FILE* errors_;
    int progress_ = -1; // on the screen; -1 while none is drawn
    std::string lastStatus_;
    int differences_ = 0;
    bool toldAboutYes_ = false; // --yes suggested already (simulated board)
    bool chipAnswered_ = false;
    bool linkFault_ = false;
    std::string lockText_;
    std::uint64_t barStartNs_ = 0;  // when the bar on the screen began
    std::uint64_t passStartNs_ = 0; // when the pass announced last began
    std::uint64_t passWaitsNs_ = 0; // what it takes on its waits; 0 when none was announced
    std::size_t barChars_ = 0;      // the width of the bar's line as last drawn
};
