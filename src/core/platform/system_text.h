#pragma once

// Text inside the program is UTF-8 on every system: file names, messages,
// what the operator typed. What the system hands in is made UTF-8 here.
// On Windows the narrow calls would give it in the ANSI code page, where a
// character outside that page is already lost, so the wide (UTF-16) calls
// are asked instead.

#include <string>
#include <vector>

namespace platform {

#ifdef _WIN32
// UTF-8 to UTF-16 and back, as Windows' wide calls take text.
std::wstring WideFromUtf8(const std::string& text);
std::string Utf8FromWide(const std::wstring& text);

// The system's own description of the error `code` (GetLastError()), in
// the system's language, without the full stop and line end it comes with.
std::string SystemErrorText(unsigned long code);
#endif

// The system's own words for the C library's error number `error` (an
// errno value): strerror's on POSIX; on Windows the system's text for the
// Windows error it stands for ("The system cannot find the file
// specified"), in the system's language, never the C library's English
// of another system ("No such file or directory").
std::string ErrorNumberText(int error);

// The environment variable `name`; empty when it is not set.
std::string EnvironmentText(const char* name);

// The program's arguments, argv[0] included. On Windows they are taken
// from the command line in UTF-16, split as the C run-time splits it
// (CommandLineToArgvW), not from main's argv.
class TProgramArguments {
public:
    TProgramArguments(int argc, char* argv[]);
    TProgramArguments(const TProgramArguments&) = delete;
    TProgramArguments& operator=(const TProgramArguments&) = delete;

    int Count() const { return static_cast<int>(texts_.size()); }
    // As main's argv: Count() pointers and a null one.
    const char* const* Values() const { return values_.data(); }

private:
    std::vector<std::string> texts_;
    std::vector<const char*> values_;
};

} // namespace platform
