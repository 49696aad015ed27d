#pragma once

#include <atomic>
#include <cstdio>

namespace platform {

// From now on Ctrl-C (SIGINT), SIGTERM, SIGHUP (the terminal closed) and
// SIGPIPE (the reader of the output went away; POSIX only) set `stop` and
// are remembered,
// instead of ending the program: a job then stops between two
// instructions, closes its port and returns. A read from standard input
// under way is interrupted rather than resumed. `stop` must live as long
// as the program. On Windows the console's events take the place of the
// terminal's signals: Ctrl-C is SIGINT, Ctrl-Break SIGBREAK, and a console
// closed is kConsoleClosed; the process is kept until the program ends, 4 s
// at most, and a job still under way then is ended there, with a line on
// standard error that starts with `program`.
void CatchStopSignals(std::atomic<bool>& stop, const char* program);

#ifdef _WIN32
// The console was closed, Windows' counterpart of SIGHUP, with its number
// (status 129).
inline constexpr int kConsoleClosed = 1;
#endif
// The signal that was caught, or 0.
int CaughtStopSignal();
// Its name as shells print it: "SIGINT".
const char* StopSignalName(int signal);

// True when standard error is a terminal (a progress bar may be drawn).
bool StandardErrorIsTerminal();

// True when `stream` is a terminal.
bool IsTerminal(std::FILE* stream);

// Drops what was typed at a terminal before a prompt, so that a key pressed
// early never answers a later question. Piped input is left as it is.
void DropTypedAhead(std::FILE* input);

// Reads a line of a prompt's answer from `input` into `line`, as std::fgets
// does. A stop caught before the read, or while it waits, ends it at once
// with null, as the end of the input does: Ctrl-C at a prompt never waits
// for Enter.
char* ReadAnswerLine(char* line, int size, std::FILE* input);

} // namespace platform
