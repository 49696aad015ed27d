#pragma once

// What the program's POSIX file calls need to mean the same on Linux and on
// Windows, where MinGW-w64's C library provides them.

#include <fcntl.h>
#include <sys/stat.h>

namespace platform {

#ifdef _WIN32
// Binary, so that bytes are read and written as they are: no CR LF in
// place of LF, and no end of file at a Ctrl-Z. Not inherited by programs
// started from this one.
inline constexpr int kFileOpenFlags = O_BINARY | O_NOINHERIT;
#else
// Not inherited by programs started from this one; never the controlling
// terminal; and a FIFO without its other end fails at once instead of
// blocking the open.
inline constexpr int kFileOpenFlags = O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
#endif

} // namespace platform

#ifndef S_ISSOCK
// Windows has no sockets among its files.
#define S_ISSOCK(mode) false
#endif
