#include "platform/linux_serial_port.h"
#include "pty_pair.h"
#include "scratch_files.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <grp.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

namespace {

using platform::LinuxSerialPort;
using platform::OpenFailureReason;

termios SettingsOf(const std::string& path)
{
    termios settings{};
    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    EXPECT_GE(fd, 0);
    EXPECT_EQ(::tcgetattr(fd, &settings), 0);
    ::close(fd);
    return settings;
}

void SetSettings(const std::string& path, const termios& settings)
{
    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::tcsetattr(fd, TCSANOW, &settings), 0);
    ::close(fd);
}

TEST(LinuxSerialPort, OpensAPseudoTerminalExclusively)
{
    PtyPair pty;
    ASSERT_FALSE(pty.slavePath.empty());

    std::string whyNot;
    auto first = LinuxSerialPort::Open(pty.slavePath, &whyNot);
    ASSERT_NE(first, nullptr) << whyNot;
    EXPECT_EQ(LinuxSerialPort::Open(pty.slavePath, &whyNot), nullptr);
    EXPECT_EQ(whyNot, pty.slavePath + ": in use by another program");

    first.reset(); // closing releases the port
    EXPECT_NE(LinuxSerialPort::Open(pty.slavePath), nullptr);
}

TEST(LinuxSerialPort, TerminalIsExclusiveWhileOpenEvenToRoot)
{
    PtyPair pty;
    ASSERT_FALSE(pty.slavePath.empty());
    auto port = LinuxSerialPort::Open(pty.slavePath);
    ASSERT_NE(port, nullptr);

    // Root opens an exclusive terminal all the same, and can then ask it
    // whether it is exclusive; anybody else is refused at the open.
    const int other = ::open(pty.slavePath.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (other < 0) {
        EXPECT_EQ(errno, EBUSY);
        return;
    }
    int exclusive = 0;
    EXPECT_EQ(::ioctl(other, TIOCGEXCL, &exclusive), 0);
    EXPECT_NE(exclusive, 0);

    port.reset(); // closing hands the terminal back to everybody
    EXPECT_EQ(::ioctl(other, TIOCGEXCL, &exclusive), 0);
    EXPECT_EQ(exclusive, 0);
    ::close(other);
}

TEST(LinuxSerialPort, LeavesLineSettingsAloneButHardwareFlowControl)
{
    PtyPair pty;
    ASSERT_FALSE(pty.slavePath.empty());
    termios before = SettingsOf(pty.slavePath);
    ::cfsetispeed(&before, B2400);
    ::cfsetospeed(&before, B2400);
    before.c_cflag = (before.c_cflag & ~static_cast<tcflag_t>(CSIZE)) | CS7 | PARENB | CSTOPB | CRTSCTS;
    SetSettings(pty.slavePath, before);
    before = SettingsOf(pty.slavePath); // as the driver keeps them

    auto port = LinuxSerialPort::Open(pty.slavePath);
    ASSERT_NE(port, nullptr);
    const termios after = SettingsOf(pty.slavePath);

    EXPECT_EQ(::cfgetospeed(&after), ::cfgetospeed(&before));
    EXPECT_EQ(after.c_cflag & CSIZE, before.c_cflag & CSIZE);
    EXPECT_EQ(after.c_cflag & (PARENB | CSTOPB), before.c_cflag & (PARENB | CSTOPB));
    EXPECT_EQ(after.c_cflag & CRTSCTS, 0u);
    EXPECT_EQ(after.c_cflag | CRTSCTS, before.c_cflag | CRTSCTS);
    EXPECT_EQ(after.c_iflag, before.c_iflag);
    EXPECT_EQ(after.c_oflag, before.c_oflag);
    EXPECT_EQ(after.c_lflag, before.c_lflag);
}

TEST(LinuxSerialPort, CloseLeavesTheSettingsAsTheOpenFoundThem)
{
    PtyPair pty;
    ASSERT_FALSE(pty.slavePath.empty());
    termios found = SettingsOf(pty.slavePath);
    ::cfsetispeed(&found, B4800);
    ::cfsetospeed(&found, B4800);
    found.c_cflag |= CRTSCTS;
    SetSettings(pty.slavePath, found);
    found = SettingsOf(pty.slavePath); // as the driver keeps them
    ASSERT_NE(found.c_cflag & CRTSCTS, 0u);

    auto port = LinuxSerialPort::Open(pty.slavePath);
    ASSERT_NE(port, nullptr);
    EXPECT_EQ(SettingsOf(pty.slavePath).c_cflag & CRTSCTS, 0u);
    port.reset();

    const termios left = SettingsOf(pty.slavePath);
    EXPECT_EQ(left.c_cflag, found.c_cflag);
    EXPECT_EQ(::cfgetospeed(&left), ::cfgetospeed(&found));
    EXPECT_EQ(left.c_iflag, found.c_iflag);
    EXPECT_EQ(left.c_oflag, found.c_oflag);
    EXPECT_EQ(left.c_lflag, found.c_lflag);
}

TEST(LinuxSerialPort, RefusesWhatIsNoSerialPort)
{
    const ScratchFile file("tarnwick-not-a-port");
    std::ofstream(file.Path()) << "x";
    const struct {
        std::string path;
        const char* reason;
    } cases[] = {
        {file.Path().string(), "not a serial port"},
        {"/dev/null", "not a serial port"},
        {"/nonexistent/ttyS9", "no such device"},
        {std::filesystem::temp_directory_path().string(), "not a serial port"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        std::string whyNot;
        EXPECT_EQ(LinuxSerialPort::Open(c.path, &whyNot), nullptr);
        EXPECT_EQ(whyNot, c.path + ": " + c.reason);
    }
}

TEST(LinuxSerialPort, EveryErrorOfAnOpenHasItsReason)
{
    const struct {
        int error;
        const char* reason;
    } cases[] = {
        {ENOENT, "no such device"},
        {ENODEV, "no such device"},
        {ENXIO, "no such device"},
        {EACCES, "permission denied"},
        {EPERM, "permission denied"},
        {EBUSY, "in use by another program"},
        {EWOULDBLOCK, "in use by another program"},
        {EISDIR, "not a serial port"},
        {ENOTTY, "not a serial port"},
        {EINVAL, "not a serial port"},
        {EIO, std::strerror(EIO)}, // any other: the system's words
        {EMFILE, std::strerror(EMFILE)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.error);
        EXPECT_EQ(OpenFailureReason(c.error), c.reason);
    }
}

// The reason an open gives in a child process that has given up root
// (whose opens are never refused for permission), or "" when it could not
// give it up.
std::string WhyNotWithoutRoot(const std::string& path)
{
    constexpr uid_t kNobody = 65534;
    int answer[2];
    if (::pipe(answer) != 0) return "";
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(answer[0]);
        if (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0) ::_exit(1);
        std::string whyNot;
        if (LinuxSerialPort::Open(path, &whyNot)) whyNot = "opened";
        const ssize_t written = ::write(answer[1], whyNot.data(), whyNot.size());
        ::_exit(written == static_cast<ssize_t>(whyNot.size()) ? 0 : 1);
    }
    ::close(answer[1]);
    std::string whyNot;
    char chunk[256];
    for (ssize_t n; child > 0 && (n = ::read(answer[0], chunk, sizeof chunk)) > 0;) whyNot.append(chunk, n);
    ::close(answer[0]);
    if (child > 0) ::waitpid(child, nullptr, 0);
    return whyNot;
}

TEST(LinuxSerialPort, APortThatMayNotBeOpenedIsPermissionDenied)
{
    PtyPair pty;
    ASSERT_FALSE(pty.slavePath.empty());
    ASSERT_EQ(::chmod(pty.slavePath.c_str(), 0600), 0); // root's alone
    const std::string whyNot = WhyNotWithoutRoot(pty.slavePath);
    if (whyNot.empty()) GTEST_SKIP() << "cannot give up root here";
    EXPECT_EQ(whyNot, pty.slavePath + ": permission denied");
}

} // namespace
