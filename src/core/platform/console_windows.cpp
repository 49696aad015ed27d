#include "platform/console.h"
#include "platform/stop_signal_note.h"

#include <csignal>
#include <io.h>
#include <string>
#include <windows.h>

namespace platform {
namespace {

extern "C" void OnStopSignal(int signal)
{
    NoteStopSignal(signal);
    std::signal(signal, OnStopSignal); // the C library resets it for each delivery
}

// An answer being read from standard input, and a stop under way. Either
// the reader sees the stop and reads nothing, or the stopping thread sees
// the read and cancels it: both are sequentially consistent.
std::atomic<bool> readingAnswer{false};
std::atomic<bool> stopping{false};

// Cancels the answer being read, again and again until its read has ended
// (it may be only about to begin), for `forMs` at most. Only reads of
// standard input are cancelled, never the port's calls or a file being
// written.
void CancelTheAnswerBeingRead(ULONGLONG forMs)
{
    stopping = true;
    const ULONGLONG deadline = ::GetTickCount64() + forMs;
    const HANDLE input = ::GetStdHandle(STD_INPUT_HANDLE);
    while (readingAnswer && ::GetTickCount64() < deadline) {
        if (input && input != INVALID_HANDLE_VALUE) ::CancelIoEx(input, nullptr);
        ::Sleep(10);
    }
}

// A cancelled read ends at once; this only bounds the tries when it does not.
constexpr ULONGLONG kCancelForMs = 1000;

// Once the console is closed, Windows ends the process as soon as the
// handler returns, and some 5 s after the event at the latest
// (SPI_GETHUNGAPPTIMEOUT), with nothing said. The handler keeps the process
// for 4 s of them: the job stops between two instructions and closes its
// port (putting the port's settings back), then the program says so and
// ends with its own exit status, which ends the handler's thread too.
constexpr ULONGLONG kCloseAllowanceMs = 4000;

const char* programName = "";

// Straight to the handle: the C run-time's streams may be locked by the
// job's thread.
void SayOnStandardError(const std::string& text)
{
    DWORD written = 0;
    ::WriteFile(::GetStdHandle(STD_ERROR_HANDLE), text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
}

// A job still under way once the allowance is up is ended here, while there
// is time to say so, with the console's status (129).
[[noreturn]] void KeepTheProcessWhileTheJobStops()
{
    const ULONGLONG deadline = ::GetTickCount64() + kCloseAllowanceMs;
    CancelTheAnswerBeingRead(kCloseAllowanceMs);
    for (ULONGLONG now = ::GetTickCount64(); now < deadline; now = ::GetTickCount64())
        ::Sleep(static_cast<DWORD>(deadline - now));
    SayOnStandardError(std::string(programName) + ": stopped by CTRL_CLOSE_EVENT: the job did not stop within "
                       + std::to_string(kCloseAllowanceMs / 1000) + " s; its port is closed without its settings"
                       + " put back, and what the chip holds is not known\n");
    ::TerminateProcess(::GetCurrentProcess(), 128 + kConsoleClosed);
    for (;;) ::Sleep(INFINITE);
}

// The console's events, in a thread of their own that Windows starts.
// Ctrl-C and Ctrl-Break come with no time limit: they cancel the answer
// being read, as a signal interrupts it on POSIX.
BOOL WINAPI OnConsoleEvent(DWORD event)
{
    switch (event) {
    case CTRL_C_EVENT:
        NoteStopSignal(SIGINT);
        CancelTheAnswerBeingRead(kCancelForMs);
        return TRUE;
    case CTRL_BREAK_EVENT:
        NoteStopSignal(SIGBREAK);
        CancelTheAnswerBeingRead(kCancelForMs);
        return TRUE;
    case CTRL_CLOSE_EVENT:
        NoteStopSignal(kConsoleClosed);
        KeepTheProcessWhileTheJobStops();
    default:
        return FALSE; // logoff and shutdown reach services only
    }
}

} // namespace

void CatchStopSignals(std::atomic<bool>& stop, const char* program)
{
    programName = program;
    RememberStopFlag(stop);
    ::SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
    std::signal(SIGTERM, OnStopSignal);
}

bool StandardErrorIsTerminal() { return ::_isatty(2) != 0; }

bool IsTerminal(std::FILE* stream) { return ::_isatty(::_fileno(stream)) != 0; }

void DropTypedAhead(std::FILE* input)
{
    if (IsTerminal(input)) ::FlushConsoleInputBuffer(::GetStdHandle(STD_INPUT_HANDLE));
}

char* ReadAnswerLine(char* line, int size, std::FILE* input)
{
    readingAnswer = true;
    char* read = stopping || CaughtStopSignal() != 0 ? nullptr : std::fgets(line, size, input);
    readingAnswer = false;
    return read;
}

} // namespace platform
