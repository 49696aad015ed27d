#pragma once

#include <string>

// What the window's status line shows, and what its tooltip says beside it:
// the classic status texts stay as they are, and the tooltip carries what
// they leave out: why a port could not be opened, or which chip answered.
// Both windows keep one of these and show what it hands back.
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
    TStatusShown Write(const std::string& text) const { return {text, chip_}; }
    // "Unable to open COMn", with the reason in its tooltip: this text alone
    // carries the reason, the next write drops it.
    TStatusShown PortNotOpened(const std::string& text, const std::string& reason) const { return {text, reason}; }
    // The chip that answered; returns the tooltip to show from now on, with
    // the status text that stands.
    const std::string& ChipFound(const std::string& description)
    {
        chip_ = description;
        return chip_;
    }

private:
    std::string chip_;
};
