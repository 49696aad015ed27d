#pragma once

#include "load_front_end.h"
#include "platform/time_source.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// A front end for the Load job in tests and benchmarks: answers every
// prompt with OK, or Cancel at one, and keeps every prompt, warning,
// status text, progress position and chip it was shown.
class AnsweringFrontEnd final : public TLoadFrontEnd {
public:
    bool Confirm(const std::string& prompt) override
    {
        prompts.push_back(prompt);
        if (duringPrompt) duringPrompt(prompt);
        return prompt != cancelAt;
    }
    bool ConfirmUnsafe(const std::string& prompt) override
    {
        unsafePrompts.push_back(prompt);
        return answerUnsafe;
    }
    bool AnswersEveryPrompt() const override { return answersEveryPrompt; }
    void Warn(const std::string& text) override { warnings.push_back(text); }
    void SetStatusText(const std::string& text) override
    {
        statuses.push_back(text);
        if (duringStatus) duringStatus(text);
    }
    void SetProgress(int position) override { progress.push_back(position); }
    void PortNotOpened(const std::string& statusText, const std::string& reason) override
    {
        statuses.push_back(statusText);
        reasons.push_back(reason);
    }
    void ChipFound(const std::string& description) override { chips.push_back(description); }
    void ResetMoved(bool high) override
    {
        resetMoves.push_back(high);
        if (duringResetMove) duringResetMove(high);
    }
    void PassBegins(const std::string& what, std::uint64_t waitsNs, std::uint32_t phaseNs) override
    {
        passes.push_back({what, waitsNs, phaseNs, platform::MonotonicNs()});
    }
    void ChipIsLocked(std::uint8_t lockByte, bool lb1, bool lb2) override { locks.push_back({lockByte, lb1, lb2}); }

    std::string LastStatus() const { return statuses.empty() ? std::string() : statuses.back(); }

    // The prompt to answer with Cancel (none when empty).
    std::string cancelAt;
    // Runs while a prompt is shown, and as a status text is written.
    std::function<void(const std::string& prompt)> duringPrompt;
    std::function<void(const std::string& text)> duringStatus;
    // Runs as the job moves RESET on a cable that drives it.
    std::function<void(bool high)> duringResetMove;

    // The answer to a prompt before a write that cuts the programmer off.
    bool answerUnsafe = false;
    // Says that it answers every prompt at once, as the command line's --yes.
    bool answersEveryPrompt = false;

    std::vector<std::string> prompts;
    std::vector<std::string> unsafePrompts;
    std::vector<std::string> warnings;
    std::vector<std::string> statuses;
    std::vector<std::string> reasons;
    std::vector<std::string> chips;
    std::vector<int> progress;
    std::vector<bool> resetMoves; // true: RESET let high
    // Each pass announced, with the monotonic clock's reading as it began.
    struct Pass {
        std::string what;
        std::uint64_t waitsNs;
        std::uint32_t phaseNs;
        std::uint64_t beganNs;
    };
    std::vector<Pass> passes;
    struct Lock {
        std::uint8_t lockByte;
        bool lb1;
        bool lb2;
    };
    std::vector<Lock> locks;
};
