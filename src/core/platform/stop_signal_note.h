#pragma once

#include <atomic>

// What a caught Ctrl-C or SIGTERM leaves behind, for the console's signal
// handlers on either system. Safe to call from a signal handler.
namespace platform {

void RememberStopFlag(std::atomic<bool>& stop);
void NoteStopSignal(int signal);

} // namespace platform
