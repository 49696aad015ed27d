#include "platform/console.h"
#include "platform/stop_signal_note.h"

#include <csignal>
#include <termios.h>
#include <unistd.h>

namespace platform {
namespace {

extern "C" void OnStopSignal(int signal) { NoteStopSignal(signal); }

} // namespace

void CatchStopSignals(std::atomic<bool>& stop, const char* /*program*/)
{
    RememberStopFlag(stop);
    struct sigaction action {};
    action.sa_handler = OnStopSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0; // no SA_RESTART: a prompt's read returns at once
    for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) ::sigaction(signal, &action, nullptr);
}

bool StandardErrorIsTerminal() { return ::isatty(STDERR_FILENO) == 1; }

bool IsTerminal(std::FILE* stream) { return ::isatty(::fileno(stream)) == 1; }

void DropTypedAhead(std::FILE* input)
{
    if (IsTerminal(input)) ::tcflush(::fileno(input), TCIFLUSH);
}

// A stop caught before the read keeps it from beginning; a signal during
// the read interrupts it, as the handlers are installed without SA_RESTART.
char* ReadAnswerLine(char* line, int size, std::FILE* input)
{
    if (CaughtStopSignal() != 0) return nullptr;
    return std::fgets(line, size, input);
}

} // namespace platform
