#include "platform/console.h"
#include "platform/stop_signal_note.h"

#include <csignal>
#include <io.h>
#include <windows.h>

namespace platform {
namespace {

extern "C" void OnStopSignal(int signal)
{
    NoteStopSignal(signal);
    std::signal(signal, OnStopSignal); // the C library resets it for each delivery
}

} // namespace

void CatchStopSignals(std::atomic<bool>& stop)
{
    RememberStopFlag(stop);
    std::signal(SIGINT, OnStopSignal);
    std::signal(SIGTERM, OnStopSignal);
}

bool StandardErrorIsTerminal() { return ::_isatty(2) != 0; }

bool IsTerminal(std::FILE* stream) { return ::_isatty(::_fileno(stream)) != 0; }

void DropTypedAhead(std::FILE* input)
{
    if (IsTerminal(input)) ::FlushConsoleInputBuffer(::GetStdHandle(STD_INPUT_HANDLE));
}

} // namespace platform
