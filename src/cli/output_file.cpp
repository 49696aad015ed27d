#include "output_file.h"

#include "platform/file_paths.h"
#include "platform/system_text.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>

#include <fcntl.h>
#include <sys/stat.h>

#ifdef _WIN32
#include <io.h>
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace fs = std::filesystem;

namespace {

// How many names beside the output are tried for the temporary before
// giving up: each one taken already (a stale temporary, something planted
// there) moves on to the next.
constexpr int kTemporaryNames = 100;

// The mode a new output gets: what the umask leaves of 0666.
constexpr int kNewFileMode = 0666;

std::string ErrorText(int error) { return platform::ErrorNumberText(error); }

std::string TemporaryName(const std::string& output, int attempt)
{
    fs::path candidate = platform::PathFromText(output);
    const std::string name = platform::TextFromPath(candidate.filename());
    candidate.replace_filename(platform::PathFromText("." + name + ".tarnwick-" + std::to_string(attempt)));
    return platform::TextFromPath(candidate);
}

std::string FolderOf(const std::string& path)
{
    const fs::path folder = platform::PathFromText(path).parent_path();
    return folder.empty() ? std::string(".") : platform::TextFromPath(folder);
}

#ifdef _WIN32

// A new file only: an existing one, or a link, fails with EEXIST. Windows
// keeps no POSIX mode to carry over; the output's read-only flag makes
// the rename fail instead.
int OpenNewFile(const std::string& path, int /*mode*/)
{
    return platform::OpenPath(path, _O_CREAT | _O_EXCL | _O_WRONLY | _O_BINARY | _O_NOINHERIT, _S_IREAD | _S_IWRITE);
}

bool WriteAll(int fd, const char* data, std::size_t length)
{
    while (length > 0) {
        const unsigned chunk = static_cast<unsigned>(std::min<std::size_t>(length, 1u << 30));
        const int written = ::_write(fd, data, chunk);
        if (written <= 0) return false;
        data += written;
        length -= static_cast<std::size_t>(written);
    }
    return true;
}

bool SyncFile(int fd) { return ::_commit(fd) == 0; }
bool CloseFile(int fd) { return ::_close(fd) == 0; }
void RemoveFile(const std::string& path) { platform::RemovePath(path); }

// Empty, or why not. MOVEFILE_WRITE_THROUGH returns once the move is on
// the disk, which takes the place of syncing the folder.
std::string RenameOver(const std::string& from, const std::string& to)
{
    if (::MoveFileExW(platform::SystemPath(from).c_str(), platform::SystemPath(to).c_str(),
                      MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return {};
    return platform::SystemErrorText(::GetLastError());
}

std::string SyncFolder(const std::string& /*folder*/) { return {}; }

#else

int OpenNewFile(const std::string& path, int mode)
{
    // O_EXCL: never a file that exists, and never through a symbolic link,
    // dangling or not.
    const int fd = ::open(path.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW, kNewFileMode);
    // The umask may have taken bits the old output had: give them back.
    if (fd >= 0 && mode >= 0 && ::fchmod(fd, static_cast<mode_t>(mode)) != 0) {
        const int error = errno;
        ::close(fd);
        ::unlink(path.c_str());
        errno = error;
        return -1;
    }
    return fd;
}

bool WriteAll(int fd, const char* data, std::size_t length)
{
    while (length > 0) {
        const ssize_t written = ::write(fd, data, length);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) {
            if (written == 0) errno = ENOSPC;
            return false;
        }
        data += written;
        length -= static_cast<std::size_t>(written);
    }
    return true;
}

bool SyncFile(int fd) { return ::fsync(fd) == 0; }
bool CloseFile(int fd) { return ::close(fd) == 0; }
void RemoveFile(const std::string& path) { ::unlink(path.c_str()); }

std::string RenameOver(const std::string& from, const std::string& to)
{
    return ::rename(from.c_str(), to.c_str()) == 0 ? std::string() : ErrorText(errno);
}

// The rename is in the folder: only syncing the folder keeps it through a
// power cut. A file system that cannot sync folders says EINVAL; it has
// nothing more to put on the disk.
std::string SyncFolder(const std::string& folder)
{
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return ErrorText(errno);
    const bool synced = ::fsync(fd) == 0 || errno == EINVAL;
    const int error = errno;
    ::close(fd);
    return synced ? std::string() : ErrorText(error);
}

#endif

// The mode of the existing output (-1 when there is none), or why it may
// not be replaced: it must be a regular file, never a device or a folder.
std::string ExistingMode(const std::string& path, int& mode)
{
    mode = -1;
    struct stat status {};
    if (platform::StatPath(path, status) != 0) {
        // No output yet, or no folder for it: creating the temporary says
        // which.
        if (errno == ENOENT || errno == ENOTDIR) return {};
        return path + ": " + ErrorText(errno);
    }
    if (!S_ISREG(status.st_mode)) return path + ": not a regular file; it would not be replaced";
#ifdef _WIN32
    // Windows renames nothing over a read-only file: say so before the read.
    if (!(status.st_mode & _S_IWRITE)) return path + ": read-only; it would not be replaced";
#endif
    mode = static_cast<int>(status.st_mode & 07777);
    return {};
}

} // namespace

TOutputFile::~TOutputFile() { Discard(); }

std::string TOutputFile::Create(const std::string& path)
{
    Discard();
    int mode = -1;
    if (std::string refusal = ExistingMode(path, mode); !refusal.empty()) return refusal;
    for (int attempt = 0; attempt < kTemporaryNames; ++attempt) {
        const std::string candidate = TemporaryName(path, attempt);
        fd_ = OpenNewFile(candidate, mode);
        if (fd_ >= 0) {
            path_ = path;
            temporary_ = candidate;
            return {};
        }
        if (errno != EEXIST) return path + ": cannot create a file in " + FolderOf(path) + ": " + ErrorText(errno);
    }
    return path + ": cannot create a file in " + FolderOf(path) + ": every temporary name is taken";
}

std::string TOutputFile::Commit(const std::string& text)
{
    if (fd_ < 0) return path_ + ": no file to write";
    if (!WriteAll(fd_, text.data(), text.size())) return Failure("cannot write " + temporary_ + ": " + ErrorText(errno));
    if (!SyncFile(fd_)) return Failure("cannot sync " + temporary_ + ": " + ErrorText(errno));
    const int fd = fd_;
    fd_ = -1;
    if (!CloseFile(fd)) return Failure("cannot write " + temporary_ + ": " + ErrorText(errno));
    if (std::string why = RenameOver(temporary_, path_); !why.empty()) return Failure(why);
    temporary_.clear();
    if (std::string why = SyncFolder(FolderOf(path_)); !why.empty())
        return path_ + ": written, but its folder could not be synced: " + why;
    return {};
}

std::string TOutputFile::Failure(const std::string& why)
{
    Discard();
    return path_ + ": " + why;
}

void TOutputFile::Discard()
{
    if (fd_ >= 0) CloseFile(fd_);
    fd_ = -1;
    if (!temporary_.empty()) RemoveFile(temporary_);
    temporary_.clear();
}
