// Reading the file to program: only regular files, never blocking, the
// bytes exactly as they are.

#include "image_file.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

const Bytes kImage = {':', '0', '0', '\r', '\n', 0x00, 0xFF, '\r', 0x1A};

// A scratch folder with one of each kind of thing a name can point at.
class ImageFile : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        scratch_ = fs::temp_directory_path() / ("tarnwick-image-" + std::to_string(::getpid()));
        fs::create_directories(scratch_);
        std::ofstream(Path("image.hex"), std::ios::binary)
            .write(reinterpret_cast<const char*>(kImage.data()), static_cast<std::streamsize>(kImage.size()));
        std::ofstream(Path("empty.hex"), std::ios::binary);
        fs::create_symlink(Path("image.hex"), Path("link.hex"));
        fs::create_directory(Path("folder.hex"));
        ASSERT_EQ(::mkfifo(Path("pipe.hex").c_str(), 0600), 0);
        // Sparse: the size is there without the disk space.
        for (const auto& [name, size] : {std::pair{"huge.hex", kMaxImageBytes}, std::pair{"huger.hex", kMaxImageBytes * 2}}) {
            const int fd = ::open(Path(name).c_str(), O_WRONLY | O_CREAT, 0600);
            ASSERT_GE(fd, 0);
            ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(size)), 0);
            ::close(fd);
        }
    }
    static void TearDownTestSuite() { fs::remove_all(scratch_); }

    static std::string Path(const std::string& name) { return (scratch_ / name).string(); }

    static fs::path scratch_;
};

fs::path ImageFile::scratch_;

struct Case {
    const char* what;
    std::string name; // in the scratch folder unless absolute
    bool accepted;
    Bytes image;
};

TEST_F(ImageFile, ReadsOnlyRegularFilesByteForByte)
{
    const Case cases[] = {
        {"regular file, bytes unchanged", "image.hex", true, kImage},
        {"empty file", "empty.hex", true, {}},
        {"link to a regular file", "link.hex", true, kImage},
        {"missing", "missing.hex", false, {}},
        {"empty name", "", false, {}},
        {"folder", "folder.hex", false, {}},
        {"folder that reports a size of 0", "/proc", false, {}},
        {"FIFO without writer", "pipe.hex", false, {}},
        {"device", "/dev/null", false, {}},
        {"2 GiB", "huge.hex", false, {}},
        {"4 GiB", "huger.hex", false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = c.name.empty() || c.name.front() == '/' ? c.name : Path(c.name);
        const auto read = ReadImageFile(path);
        ASSERT_EQ(read.has_value(), c.accepted);
        if (c.accepted) {
            EXPECT_EQ(*read, c.image);
        }
    }
}

// Tells whether a name was opened, by anyone, while it was watched.
class OpenWatch {
public:
    explicit OpenWatch(const std::string& path) : fd_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC))
    {
        watching_ = fd_ >= 0 && ::inotify_add_watch(fd_, path.c_str(), IN_OPEN) >= 0;
    }
    ~OpenWatch()
    {
        if (fd_ >= 0) ::close(fd_);
    }
    OpenWatch(const OpenWatch&) = delete;
    OpenWatch& operator=(const OpenWatch&) = delete;

    bool Watching() const { return watching_; }
    bool Opened() const
    {
        alignas(inotify_event) char events[4096];
        return ::read(fd_, events, sizeof events) > 0;
    }

private:
    int fd_;
    bool watching_ = false;
};

TEST_F(ImageFile, NeverOpensWhatIsNoRegularFile)
{
    // Opening a device can already do harm (a serial port switches its
    // lines); the kind of thing a name points at is checked first.
    const std::pair<const char*, bool> cases[] = {
        {"image.hex", true}, // the watch sees an open when there is one
        {"folder.hex", false},
        {"pipe.hex", false},
    };
    for (const auto& [name, opened] : cases) {
        SCOPED_TRACE(name);
        const OpenWatch watch(Path(name));
        ASSERT_TRUE(watch.Watching());
        ReadImageFile(Path(name));
        EXPECT_EQ(watch.Opened(), opened);
    }
}

} // namespace
