#pragma once

#include "load_front_end.h"

#include <cstdio>
#include <string>

// The Load job's front end on a terminal: each status text on a line of
// its own on standard output, warnings and reasons on standard error,
// prompts answered with Enter (OK) or n, end of input or Ctrl-C (Cancel),
// and a progress bar on standard error when it is a terminal.
class TTerminalFrontEnd final : public TLoadFrontEnd {
public:
    struct Choices {
        bool AnswerPrompts = false; // every prompt is OK at once
        bool Quiet = false;         // warnings and errors only
        bool DrawProgress = false;  // standard error is a terminal
    };

    TTerminalFrontEnd(Choices choices, std::FILE* input, std::FILE* output, std::FILE* errors);

    bool Confirm(const std::string& prompt) override;
    void Warn(const std::string& text) override;
    void SetStatusText(const std::string& text) override;
    void SetProgress(int position) override;
    void PortNotOpened(const std::string& statusText, const std::string& reason) override;
    void ChipFound(const std::string& description) override;

    // Ends a progress bar that is on the screen with its line.
    void FinishProgress();

private:
    void EraseProgress();
    void DrawProgress();

    Choices choices_;
    std::FILE* input_;
    std::FILE* output_;
    std::FILE* errors_;
    int progress_ = -1; // on the screen; -1 while none is drawn
};
