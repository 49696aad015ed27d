#pragma once

// Opening, looking at and comparing the files that the operator names. A
// name is UTF-8 text on every system. On Windows it goes to the wide
// (UTF-16) calls, so that a name outside the ANSI code page reaches its
// file, and a full path of MAX_PATH characters or more gets the prefix
// \\?\ that lifts that limit. Not through std::filesystem's queries
// there: under MinGW they end in msvcrt.dll's _wstat64, which does not
// take every long name.

#include <filesystem>
#include <string>
#include <sys/stat.h>

namespace platform {

// The name as std::filesystem takes it, for its parts (folder, file name),
// and back. On Windows std::filesystem::path would read a std::string in
// the code page.
std::filesystem::path PathFromText(const std::string& name);
std::string TextFromPath(const std::filesystem::path& path);

// The name as the system's open calls take it, for the standard file
// streams (on Windows the long form above where needed).
std::filesystem::path SystemPath(const std::string& name);

// stat(): 0, or -1 with errno (ENOENT: no such file). On Windows only the
// type, the size and whether it may be written (_S_IWRITE) are filled in,
// and a name that is no file on a disk (COM1, \\.\COM5, NUL, a pipe) is a
// character device, found without opening it.
int StatPath(const std::string& name, struct stat& status);

// open(), with its flags and mode: a descriptor, or -1 with errno.
int OpenPath(const std::string& name, int flags, int mode = 0);

// unlink(): 0, or -1 with errno.
int RemovePath(const std::string& name);

// True when both names reach one file that exists, under any of its names
// (hard links included). Never opens a device.
bool SameExistingFile(const std::string& first, const std::string& second);

// True when the two names are one place: the same full path, "." and ".."
// resolved (on Linux also the links of the folders that exist; on Windows
// in either case, as its file systems compare names).
bool SamePlace(const std::string& first, const std::string& second);

// True when the two names reach one file: the same file under any of its
// names when both exist, the same place when neither does yet (an output
// about to be created). A name that exists and one that does not are two.
bool NameOneFile(const std::string& first, const std::string& second);

} // namespace platform
