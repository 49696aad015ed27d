#pragma once

#include <string>

// What the window's status line shows, and what its tooltip says beside it:
// the classic status texts stay as they are, with why a port could not be
// opened after "Unable to open COMn"; the tooltip carries that reason too,
// or which chip answered. Both windows keep one of these and show what it
// hands back.
struct TStatusShown {
    std::string Text;
    std::string ToolTip; // empty: no tooltip
};

class TStatusLine {
public:
    // A Load begins: the chip of the one before no longer stands in the
    // tooltip.
    void LoadStarted() { chip_.clear(); }
    // A status text; the chip found in this Load, if any, in its tooltip.
    TStatusShown Write(const std::string& text)
    {
        last_ = text;
        return {text, chip_};
    }
    // "Unable to open COMn: <reason>", the reason in its tooltip as well:
    // this text alone carries the reason, the next write drops it.
    TStatusShown PortNotOpened(const std::string& text, const std::string& reason)
    {
        last_ = reason.empty() ? text : text + ": " + reason;
        return {last_, reason};
    }
    // The text the status line shows now.
    const std::string& Text() const { return last_; }
    // The chip that answered; returns the tooltip to show from now on, with
    // the status text that stands.
    const std::string& ChipFound(const std::string& description)
    {
        chip_ = description;
        return chip_;
    }

private:
    std::string chip_;
    std::string last_;
};
