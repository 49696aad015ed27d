#include "image_file.h"

#include "platform/posix_files.h"
#include "platform/system_text.h"

#include <cerrno>
#include <cstring>
#include <new>
#include <unistd.h>

namespace {

// Closes the descriptor on every way out.
class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    ~FileDescriptor()
    {
        if (fd_ >= 0) ::close(fd_);
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

// Reads until `image` is full or the file ends; shrinks it to what came.
bool ReadInto(int fd, std::vector<std::uint8_t>& image)
{
    std::size_t done = 0;
    while (done < image.size()) {
        const ssize_t got = ::read(fd, image.data() + done, image.size() - done);
        if (got < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (got == 0) break; // the file shrank since fstat
        done += static_cast<std::size_t>(got);
    }
    image.resize(done);
    return true;
}

bool IsRegularFile(const struct stat& info) { return S_ISREG(info.st_mode); }

std::optional<std::vector<std::uint8_t>> Refuse(std::string* whyNot, const std::string& reason)
{
    if (whyNot) *whyNot = reason;
    return std::nullopt;
}

// Why the system refused the file, as the operator reads it.
std::string SystemReason(int error) { return error == ENOENT ? "no such file" : platform::ErrorNumberText(error); }

// Why a file that is there is no image.
std::string NotAFileReason(const struct stat& info)
{
    return S_ISDIR(info.st_mode) ? "a folder, not a file" : "not a regular file";
}

} // namespace

std::optional<std::vector<std::uint8_t>> ReadImageFile(const std::string& path, std::string* whyNot)
{
    // A device is never opened at all: opening a serial port, say, would
    // already switch its lines.
    struct stat info {};
    if (platform::StatPath(path, info) != 0) return Refuse(whyNot, SystemReason(errno));
    if (!IsRegularFile(info)) return Refuse(whyNot, NotAFileReason(info));

    // Never blocking: a FIFO without a writer must not hang the window here.
    // That changes nothing for the regular files that get past the check below.
    const FileDescriptor file(platform::OpenPath(path, O_RDONLY | platform::kFileOpenFlags));
    if (file.get() < 0) return Refuse(whyNot, SystemReason(errno));

    // Checked again on what was opened: the name may have been replaced.
    if (::fstat(file.get(), &info) != 0) return Refuse(whyNot, SystemReason(errno));
    if (!IsRegularFile(info)) return Refuse(whyNot, NotAFileReason(info));
    if (info.st_size < 0 || static_cast<std::uint64_t>(info.st_size) >= kMaxImageBytes)
        return Refuse(whyNot, "2 GiB or more");

    std::vector<std::uint8_t> image;
    try {
        image.resize(static_cast<std::size_t>(info.st_size));
    } catch (const std::bad_alloc&) {
        return Refuse(whyNot, "not enough memory");
    }
    if (!ReadInto(file.get(), image)) return Refuse(whyNot, SystemReason(errno));
    return image;
}
