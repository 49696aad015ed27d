#pragma once

#include "load_front_end.h"

#include <cstdint>
#include <string>

// How long a Load's passes have still to go, as the window's status line
// says it while they run: from the link's model of their waits until the
// bar has moved far enough to show the pace this board goes at.

// Passes whose waits the model puts under this are over before a figure
// would help anyone.
inline constexpr std::uint64_t kTimeLeftShownFromNs = 10ull * 1000 * 1000 * 1000;

// What remains of passes estimated at `estimateNs`, `done` (0 to 1) of
// them behind after `elapsedNs`: the model's share until a twentieth is
// done, then the pace so far.
std::uint64_t TimeLeftNs(std::uint64_t estimateNs, std::uint64_t elapsedNs, double done);

// The writing pass and the verification pass, each half of the way, told
// apart by the bar: it starts again from low when the second begins.
class TPassesTimeLeft {
public:
    void Begin(std::uint64_t estimateNs, std::uint64_t nowNs);
    // The bar stands at `position` (0 to 100); true when what Said()
    // returns changed with it.
    bool Moved(int position, std::uint64_t nowNs);
    // "about 4 min left"; empty before the passes began, or for short ones.
    std::string Said() const { return said_; }

private:
    std::string Saying(std::uint64_t nowNs) const;

    std::uint64_t estimateNs_ = 0;
    std::uint64_t beganNs_ = 0;
    int pass_ = 0;
    int position_ = 0;
    std::string said_;
};

// The window's front end for one Load, with the time left added to the
// status texts that say work is under way (those ending in "..."), and
// brought up to date as the bar moves. Everything else goes to the window
// as it comes.
class TTimeTellingFrontEnd final : public TLoadFrontEnd {
public:
    explicit TTimeTellingFrontEnd(TLoadFrontEnd& window) : window_(window) {}

    void SetStatusText(const std::string& text) override;
    void SetProgress(int position) override;
    void SetErrorText(const std::string& text) override;
    void ReportDifference(std::uint32_t wordAddress, std::uint16_t inChip, std::uint16_t inFile,
                          std::uint16_t namedMask) override;
    void PassBegins(const std::string& what, std::uint64_t waitsNs, std::uint32_t phaseNs) override;

    bool Confirm(const std::string& prompt) override { return window_.Confirm(prompt); }
    bool ConfirmUnsafe(const std::string& prompt) override { return window_.ConfirmUnsafe(prompt); }
    bool AnswersEveryPrompt() const override { return window_.AnswersEveryPrompt(); }
    void Warn(const std::string& text) override { window_.Warn(text); }
    void PortNotOpened(const std::string& statusText, const std::string& reason) override
    {
        window_.PortNotOpened(statusText, reason);
    }
    void PortOpenTried() override { window_.PortOpenTried(); }
    void ChipFound(const std::string& description) override { window_.ChipFound(description); }
    TInstructionWatcher* InstructionWatcher() override { return window_.InstructionWatcher(); }

private:
    void ShowUnderWay();

    TLoadFrontEnd& window_;
    TPassesTimeLeft timeLeft_;
    // The last text that says work is under way; empty once another came.
    std::string underWay_;
};
