#pragma once

#include <cstdint>
#include <string>

// What the layers below a front end may do to it: write the status line and
// move the progress bar. The window implements it, the command line prints
// it, tests record through it. It travels with the link and the Load job;
// a null reporter means reports go nowhere.
class TStatusReporter {
public:
    virtual void SetStatusText(const std::string& text) = 0;
    // `position` runs from 0 to 100.
    virtual void SetProgress(int position) = 0;

protected:
    ~TStatusReporter() = default;
};

// Replaces the status line's text; nothing else.
void ShowStatus(TStatusReporter* reporter, const std::string& text);
// Shows "Line <number>: <message>" and returns false, so a caller can hand
// the result on as its own failure.
bool ReportLineError(TStatusReporter* reporter, const std::string& message, std::uint32_t number);
// Moves the progress bar (0 to 100).
void ShowProgress(TStatusReporter* reporter, int position);
