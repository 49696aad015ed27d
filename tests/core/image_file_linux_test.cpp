// Reading the file to program, with what Linux names can point at besides
// files and folders: links, FIFOs, devices and /proc. None but a link to a
// regular file is read, and none of the others is even opened.

#include "image_file.h"
#include "scratch_files.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

const Bytes kImage = {':', '0', '0', '\r', '\n'};

// A scratch folder with one of each kind of thing a name can point at.
class ImageFileOnLinux : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        scratch_ = std::make_unique<ScratchFolder>("tarnwick-image-linux");
        std::ofstream(Path("image.hex"), std::ios::binary)
            .write(reinterpret_cast<const char*>(kImage.data()), static_cast<std::streamsize>(kImage.size()));
        fs::create_symlink(Path("image.hex"), Path("link.hex"));
        fs::create_directory(Path("folder.hex"));
        ASSERT_EQ(::mkfifo(Path("pipe.hex").c_str(), 0600), 0);
    }
    static void TearDownTestSuite() { scratch_.reset(); }

    static std::string Path(const std::string& name) { return (*scratch_ / name).string(); }

    static std::unique_ptr<ScratchFolder> scratch_;
};

std::unique_ptr<ScratchFolder> ImageFileOnLinux::scratch_;

TEST_F(ImageFileOnLinux, ReadsALinkToAFileButNoFifoDeviceOrProc)
{
    const struct {
        const char* what;
        std::string path;
        bool accepted;
        const char* whyNot;
    } cases[] = {
        {"link to a regular file", Path("link.hex"), true, ""},
        {"folder that reports a size of 0", "/proc", false, "a folder, not a file"},
        {"FIFO without writer", Path("pipe.hex"), false, "not a regular file"},
        {"device", "/dev/null", false, "not a regular file"},
        {"below a file", Path("link.hex") + "/x.hex", false, "Not a directory"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::string whyNot;
        const auto read = ReadImageFile(c.path, &whyNot);
        ASSERT_EQ(read.has_value(), c.accepted);
        EXPECT_EQ(whyNot, c.whyNot);
        if (c.accepted) {
            EXPECT_EQ(*read, kImage);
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

TEST_F(ImageFileOnLinux, NeverOpensWhatIsNoRegularFile)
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
