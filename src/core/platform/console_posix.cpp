#include "platform/console.h"
#include "platform/stop_signal_note.h"

#include <csignal>
#include <unistd.h>

namespace platform {
namespace {

extern "C" void OnStopSignal(int signal) { NoteStopSignal(signal); }

} // namespace

void CatchStopSignals(std::atomic<bool>& stop)
{
    RememberStopFlag(stop);
    struct sigaction action {};
    action.sa_handler = OnStopSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0; // no SA_RESTART: a prompt's read returns at once
    ::sigaction(SIGINT, &action, nullptr);
    ::sigaction(SIGTERM, &action, nullptr);
}

bool StandardErrorIsTerminal() { return ::isatty(STDERR_FILENO) == 1; }

} // namespace platform
