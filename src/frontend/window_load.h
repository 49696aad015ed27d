#pragma once

#include "load_front_end.h"
#include "status_line.h"
#include "timerfuncs.h"

#include <string>

class TLoadJob;

// What the Load button does in either window, once the window has read its
// controls: `fileField` is the file field's text as the system names files,
// `portName` the port list's choice. The placeholder gives its warning box;
// otherwise the settings are read from the environment and the Load is run
// as a job, with `frontEnd` (the window) answering it. `running` points to
// the job while it runs and is put back as it was after it, so that a Load
// started inside another (a click taken while the window pumps its
// messages) leaves the outer one marked as running.
//
// An error thrown inside the Load (no thread for the calibration, memory
// gone, a hold time refused) ends here, in a warning box: the job has
// closed the port on its way out, and the window stays usable.
void RunLoadFromButton(const std::string& fileField, const std::string& portName, TLoadFrontEnd& frontEnd,
                       TDelayLoop& delay, TStatusLine& status, TLoadJob*& running);

// How often the window handles its waiting messages right after the port
// was opened, so that it repaints where the first prompt covered it.
inline constexpr int kPumpsAfterOpen = 100;
