#include "platform/stop_signal_note.h"

#include "platform/console.h"

#include <csignal>

namespace platform {
namespace {

std::atomic<bool>* stopFlag = nullptr;
volatile std::sig_atomic_t caught = 0;

} // namespace

void RememberStopFlag(std::atomic<bool>& stop) { stopFlag = &stop; }

void NoteStopSignal(int signal)
{
    caught = signal;
    if (stopFlag) stopFlag->store(true, std::memory_order_relaxed);
}

int CaughtStopSignal() { return caught; }

const char* StopSignalName(int signal)
{
    switch (signal) {
    case SIGINT: return "SIGINT";
    case SIGTERM: return "SIGTERM";
#ifdef SIGHUP
    case SIGHUP: return "SIGHUP";
#endif
#ifdef SIGPIPE
    case SIGPIPE: return "SIGPIPE";
#endif
    default: return "a signal";
    }
}

} // namespace platform
