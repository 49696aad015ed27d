#pragma once

#include <atomic>

namespace platform {

// From now on Ctrl-C (SIGINT) and SIGTERM set `stop` and are remembered,
// instead of ending the program: a job then stops between two
// instructions, closes its port and returns. A read from standard input
// under way is interrupted rather than resumed. `stop` must live as long
// as the program.
void CatchStopSignals(std::atomic<bool>& stop);
// The signal that was caught (SIGINT or SIGTERM), or 0.
int CaughtStopSignal();

// True when standard error is a terminal (a progress bar may be drawn).
bool StandardErrorIsTerminal();

} // namespace platform
