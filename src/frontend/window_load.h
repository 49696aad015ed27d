#pragma once

#include "load_front_end.h"
#include "load_settings.h"
#include "status_line.h"
#include "timerfuncs.h"

#include <atomic>
#include <optional>
#include <string>
#include <vector>

class TLoadJob;

// The Load button of either window, and what a window keeps for it from
// one Load to the next: the calibrated delay and the status line's state.
// One Load at a time: a press while a Load runs (a click taken while the
// window handled its messages) does nothing.
class TLoadButton {
public:
    TLoadButton() = default;
    TLoadButton(const TLoadButton&) = delete;
    TLoadButton& operator=(const TLoadButton&) = delete;

    // What the button does once the window has read its controls:
    // `fileField` is the file field's text as the system names files,
    // `portName` the port list's choice. The placeholder gives its warning
    // box. Otherwise the file the field names (FileNameInField) is read and
    // every record checked before the first prompt, as the command line
    // does before it opens the port: a file that cannot be opened gives its
    // warning box, a bad record its "Line N: ..." and a file with no data
    // its own text on the status line, and nothing goes to the chip. Then
    // the settings are read from the environment and the window's
    // arguments, a long Load says how long it takes, and the Load is run as
    // a job on the checked image, with `frontEnd` (the window) answering
    // it. A verified Load ends with the bar at 100.
    //
    // Returns what the status line must say once the Load is over, when
    // the Load changed the chip and ended without writing it whole (a
    // Cancel, a chip that did not answer after the erase went out, a pass
    // that gave up, a stop), or refused the file before the first prompt:
    // the window shows it and puts the progress bar back to 0. Nothing when
    // the status line already tells what happened.
    //
    // An error thrown inside the Load (no thread for the calibration,
    // memory gone, a hold time refused) ends here, in a warning box: the job
    // has closed the port on its way out, and the window stays usable.
    std::optional<TStatusShown> Press(const std::string& fileField, const std::string& portName,
                                      TLoadFrontEnd& frontEnd);

    // The window's command line, read once at start (window_arguments.h).
    void UseArguments(const std::vector<std::string>& arguments);

    bool Running() const { return running_ != nullptr; }
    bool PortIsOpen() const;
    // The window is to close: the Load under way stops before its next
    // instruction, closing the port on its way out.
    void StopTheLoad() { stop_.store(true, std::memory_order_relaxed); }

    const TDelayLoop& DelayLoop() const { return delay_; }
    TStatusLine& Status() { return status_; }

private:
    std::optional<TStatusShown> Run(const std::string& fileField, const std::string& portName,
                                    TLoadFrontEnd& frontEnd);
    TLoadSettings Settings() const;

    TDelayLoop delay_;
    std::optional<std::string> holdArgument_;
    TStatusLine status_;
    // The Load under way, which holds the port; null between Loads.
    TLoadJob* running_ = nullptr;
    std::atomic<bool> stop_{false};
};

// The file a field's text names: Explorer's "Copy as path" puts the path in
// double quotes, which are no part of it; blanks around the quotes go too.
// Any other text as it stands.
std::string FileNameInField(const std::string& fileField);

// The folder the open dialog starts in: that of the file the field names,
// when that folder exists; empty for the placeholder, a bare name or a
// folder that is not there (the dialog then starts where it would).
std::string FolderOfFieldFile(const std::string& fileField);

// How often the window handles its waiting messages right after the port
// was opened, so that it repaints where the first prompt covered it.
inline constexpr int kPumpsAfterOpen = 100;
