#include "platform/system_text.h"

#include <cerrno>
#include <cstring>
#include <iterator>
#include <windows.h>
#include <shellapi.h>

namespace platform {

std::wstring WideFromUtf8(const std::string& text)
{
    if (text.empty()) return {};
    const int length = ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), length);
    return wide;
}

std::string Utf8FromWide(const std::wstring& text)
{
    if (text.empty()) return {};
    const int length = ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0,
                                             nullptr, nullptr);
    std::string narrow(static_cast<std::size_t>(length), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), narrow.data(), length, nullptr,
                          nullptr);
    return narrow;
}

std::string SystemErrorText(unsigned long code)
{
    wchar_t text[512] = {};
    const DWORD length = ::FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0,
                                          text, static_cast<DWORD>(std::size(text)), nullptr);
    std::string said = Utf8FromWide(std::wstring(text, length));
    while (!said.empty() && (said.back() == '\n' || said.back() == '\r' || said.back() == '.')) said.pop_back();
    return said.empty() ? "error " + std::to_string(code) : said;
}

// The C run-time turns Windows' errors into errno values (its _dosmaperr);
// the commonest go back to one Windows error each, whose text the system
// gives in its own words. A number without one keeps the run-time's text.
std::string ErrorNumberText(int error)
{
    static const struct {
        int errorNumber;
        DWORD windowsError;
    } kWindowsErrors[] = {
        {ENOENT, ERROR_FILE_NOT_FOUND},      {ENOTDIR, ERROR_PATH_NOT_FOUND},
        {EACCES, ERROR_ACCESS_DENIED},       {EPERM, ERROR_ACCESS_DENIED},
        {EEXIST, ERROR_FILE_EXISTS},         {ENOSPC, ERROR_DISK_FULL},
        {ENOMEM, ERROR_NOT_ENOUGH_MEMORY},   {EMFILE, ERROR_TOO_MANY_OPEN_FILES},
        {EBUSY, ERROR_BUSY},                 {EROFS, ERROR_WRITE_PROTECT},
        {ENAMETOOLONG, ERROR_FILENAME_EXCED_RANGE}, {EINVAL, ERROR_INVALID_PARAMETER},
        {EBADF, ERROR_INVALID_HANDLE},
        {EXDEV, ERROR_NOT_SAME_DEVICE},      {ENOTEMPTY, ERROR_DIR_NOT_EMPTY},
    };
    for (const auto& known : kWindowsErrors)
        if (known.errorNumber == error) return SystemErrorText(known.windowsError);
    return std::strerror(error);
}

// Straight from the process's environment block: the C run-time's own wide
// copy of the environment is made from its narrow one, in the code page.
std::string EnvironmentText(const char* name)
{
    const std::wstring wideName = WideFromUtf8(name);
    std::wstring value(64, L'\0');
    for (;;) {
        ::SetLastError(ERROR_SUCCESS);
        const DWORD length = ::GetEnvironmentVariableW(wideName.c_str(), value.data(), static_cast<DWORD>(value.size()));
        if (length == 0) return {}; // not set, or set to nothing
        if (length < value.size()) {
            value.resize(length);
            return Utf8FromWide(value);
        }
        value.resize(length); // the size it needs, its end included
    }
}

// CommandLineToArgvW splits the same command line by the C run-time's
// rules (blanks, quotes, backslashes before a quote), so argv's count and
// order are kept; only the characters outside the code page change, from
// "?" to what was typed. Where the two differ, two quotes in a row inside
// quotes, no file name can be, as Windows allows no quote in one. argv
// itself is the fallback should the split fail.
TProgramArguments::TProgramArguments(int argc, char* argv[])
{
    int count = 0;
    if (wchar_t** const wide = ::CommandLineToArgvW(::GetCommandLineW(), &count)) {
        for (int i = 0; i < count; ++i) texts_.push_back(Utf8FromWide(wide[i]));
        ::LocalFree(wide);
    } else {
        texts_.assign(argv, argv + argc);
    }
    for (const std::string& text : texts_) values_.push_back(text.c_str());
    values_.push_back(nullptr);
}

} // namespace platform
