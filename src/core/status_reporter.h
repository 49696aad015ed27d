#pragma once

#include <string>

// What the layers below the window may do to it: write the status line and
// move the progress bar. The window implements it; tests record through it.
class TStatusReporter {
public:
    virtual void SetStatusText(const std::string& text) = 0;
    // `position` runs from 0 to 100.
    virtual void SetProgress(int position) = 0;

protected:
    ~TStatusReporter() = default;
};

// The one window (or a test's recorder) that the link and the passes report
// to. Null means reports go nowhere.
extern TStatusReporter* MainForm;
