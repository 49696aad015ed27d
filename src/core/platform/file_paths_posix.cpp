#include "platform/file_paths.h"

#include <fcntl.h>
#include <system_error>
#include <unistd.h>

// A POSIX system takes names as the bytes they are: UTF-8 passes unchanged.
namespace platform {

std::filesystem::path PathFromText(const std::string& name) { return name; }

std::string TextFromPath(const std::filesystem::path& path) { return path.string(); }

std::filesystem::path SystemPath(const std::string& name) { return name; }

int StatPath(const std::string& name, struct stat& status) { return ::stat(name.c_str(), &status); }

int OpenPath(const std::string& name, int flags, int mode) { return ::open(name.c_str(), flags, mode); }

int RemovePath(const std::string& name) { return ::unlink(name.c_str()); }

bool SameExistingFile(const std::string& first, const std::string& second)
{
    struct stat one {}, other {};
    return ::stat(first.c_str(), &one) == 0 && ::stat(second.c_str(), &other) == 0 && one.st_dev == other.st_dev &&
           one.st_ino == other.st_ino;
}

namespace {

// The full path `name` would have: relative names are taken from the
// working folder first, as weakly_canonical leaves a relative name whose
// folders do not exist yet as it stands ("out.hex" against "/tmp/out.hex").
std::filesystem::path PlaceOf(const std::string& name, std::error_code& error)
{
    const std::filesystem::path full = std::filesystem::absolute(name, error);
    return error ? std::filesystem::path() : std::filesystem::weakly_canonical(full, error);
}

} // namespace

bool SamePlace(const std::string& first, const std::string& second)
{
    if (first.empty() || second.empty()) return false;
    std::error_code error;
    const std::filesystem::path one = PlaceOf(first, error);
    if (error) return false;
    const std::filesystem::path other = PlaceOf(second, error);
    return !error && one == other;
}

} // namespace platform
