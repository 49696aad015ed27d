#pragma once

#include "communic.h"
#include "status_reporter.h"

#include <cstdint>
#include <string>

// What the Load job asks of the front end that runs it: the operator's
// answers to the jumper prompts, the warnings, the status line and the
// progress bar. The window answers with its message boxes, the command
// line on the terminal.
class TLoadFrontEnd : public TStatusReporter {
public:
    // Shows a prompt; true when the operator goes on (OK), false for Cancel.
    virtual bool Confirm(const std::string& prompt) = 0;
    // A prompt before something that cannot be undone from here (a fuse
    // that cuts the programmer off): true only when the operator answers
    // it, never from a standing "answer every prompt". A front end that
    // does not offer it refuses.
    virtual bool ConfirmUnsafe(const std::string& prompt)
    {
        static_cast<void>(prompt);
        return false;
    }
    // True when every Confirm is answered at once without the operator
    // (the command line's --yes): a question whose answer depends on a
    // setting is then decided by the setting, never by that standing yes.
    virtual bool AnswersEveryPrompt() const { return false; }
    // Shows a warning; the job ends after it.
    virtual void Warn(const std::string& text) = 0;
    // The port could not be opened: `statusText` is the status line's
    // report, `reason` says why in words for the operator.
    virtual void PortNotOpened(const std::string& statusText, const std::string& reason)
    {
        static_cast<void>(reason);
        SetStatusText(statusText);
    }
    // Called once right after the port was opened, or failed to open.
    virtual void PortOpenTried() {}
    // What was found of the adapter as it was opened (an FT232R's byte
    // clock), for a front end that shows such details.
    virtual void AdapterFound(const std::string& detail) { static_cast<void>(detail); }
    // The chip that answered, as its signature names it.
    virtual void ChipFound(const std::string& description) { static_cast<void>(description); }
    // On a cable that drives RESET: the job has moved it, to `high` (the
    // chip runs) or low (the chip held for programming).
    virtual void ResetMoved(bool high) { static_cast<void>(high); }
    // A pass is about to begin whose waits alone take `waitsNs` at the
    // link's hold of `phaseNs` per level: "Reading the flash". A front end
    // may say so, and count the time left against it.
    virtual void PassBegins(const std::string& what, std::uint64_t waitsNs, std::uint32_t phaseNs)
    {
        static_cast<void>(what);
        static_cast<void>(waitsNs);
        static_cast<void>(phaseNs);
    }
    // The chip's lock bits are programmed (`lb1`, `lb2`; `lockByte` as its
    // Read Lock Bits gave it), which is why its flash read as it did.
    virtual void ChipIsLocked(std::uint8_t lockByte, bool lb1, bool lb2)
    {
        static_cast<void>(lockByte);
        static_cast<void>(lb1);
        static_cast<void>(lb2);
    }
    // Who is told of every instruction sent; nobody when null.
    virtual TInstructionWatcher* InstructionWatcher() { return nullptr; }

protected:
    ~TLoadFrontEnd() = default;
};
