#include "sim/flash_file_check.h"

#include "platform/posix_files.h"
#include "platform/system_text.h"

#include <cerrno>
#include <cstring>

namespace {

constexpr char kProtected[] = "it is the job's own file (the image or the output)";

// True when `path` (its status in `status`, null when it does not exist)
// and `protectedPath` name one file: the same file under any name when both
// exist, the same place when neither does yet (an output that a read will
// create).
bool IsProtected(const std::string& path, const struct stat* status, const std::string& protectedPath)
{
    if (protectedPath.empty()) return false;
    struct stat protectedStatus {};
    const bool protectedExists = platform::StatPath(protectedPath, protectedStatus) == 0;
    if (status && protectedExists) return platform::SameFile(path, *status, protectedPath, protectedStatus);
    if (status || protectedExists) return false;
    return platform::SamePlace(path, protectedPath);
}

} // namespace

std::string FlashFileRefusal(const std::string& path, std::size_t flashBytes, const std::string& protectedPath)
{
    struct stat status {};
    if (platform::StatPath(path, status) != 0) {
        if (errno != ENOENT) return platform::ErrorNumberText(errno);
        return IsProtected(path, nullptr, protectedPath) ? kProtected : "";
    }
    if (IsProtected(path, &status, protectedPath)) return kProtected;
    if (S_ISDIR(status.st_mode)) return platform::ErrorNumberText(EISDIR);
    if (!S_ISREG(status.st_mode)) return "not a regular file";
    if (static_cast<std::size_t>(status.st_size) != flashBytes)
        return "holds " + std::to_string(status.st_size) + " bytes, not the chip's " + std::to_string(flashBytes) +
               ": not a flash file";
    return {};
}
