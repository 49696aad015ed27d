#include "platform/linux_serial_port.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace platform {

std::string OpenFailureReason(int error)
{
    switch (error) {
    case ENOENT:
    case ENODEV:
    case ENXIO: return "no such device";
    case EACCES:
    case EPERM: return "permission denied";
    case EBUSY:
    case EWOULDBLOCK: return "in use by another program";
    case EISDIR:
    case ENOTTY:
    case EINVAL: return "not a serial port";
    default: return std::strerror(error);
    }
}

namespace {

std::unique_ptr<LinuxSerialPort> Fail(std::string* whyNot, const std::string& devicePath, int fd = -1)
{
    const int error = errno;
    if (whyNot) *whyNot = devicePath + ": " + OpenFailureReason(error);
    if (fd >= 0) ::close(fd);
    return nullptr;
}

} // namespace

std::unique_ptr<LinuxSerialPort> LinuxSerialPort::Open(const std::string& devicePath,
                                                       std::string* whyNot)
{
    // O_NONBLOCK: a port whose carrier is down must not block the open.
    const int fd = ::open(devicePath.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return Fail(whyNot, devicePath);

    termios settings{};
    if (::tcgetattr(fd, &settings) != 0) {
        errno = ENOTTY; // whatever the call said, this is no serial port
        return Fail(whyNot, devicePath, fd);
    }

    // The lock keeps out a second Tarnwick and any program that locks the
    // same way; TIOCEXCL keeps out every other non-root opener.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) return Fail(whyNot, devicePath, fd);
    if (::ioctl(fd, TIOCEXCL) != 0) return Fail(whyNot, devicePath, fd);

    // Only hardware flow control is switched off; the rest stays as found.
    // The close puts back what was found.
    const termios found = settings;
    if (settings.c_cflag & CRTSCTS) {
        settings.c_cflag &= ~static_cast<tcflag_t>(CRTSCTS);
        ::tcsetattr(fd, TCSANOW, &settings);
    }

    auto port = std::unique_ptr<LinuxSerialPort>(new LinuxSerialPort(fd, found));
    port->SetDtr(true);
    port->SetRts(true);
    return port;
}

LinuxSerialPort::~LinuxSerialPort()
{
    // The port is left as it was found, for the next program that uses it.
    // A port that has gone away refuses; there is nothing left to restore.
    ::ioctl(fd_, TIOCCBRK);
    ::tcsetattr(fd_, TCSANOW, &found_);
    ::ioctl(fd_, TIOCNXCL);
    ::close(fd_); // also drops the flock
}

bool LinuxSerialPort::SwitchLine(int line, bool asserted)
{
    return ::ioctl(fd_, asserted ? TIOCMBIS : TIOCMBIC, &line) == 0;
}

bool LinuxSerialPort::SetRts(bool asserted) { return SwitchLine(TIOCM_RTS, asserted); }

bool LinuxSerialPort::SetDtr(bool asserted) { return SwitchLine(TIOCM_DTR, asserted); }

bool LinuxSerialPort::SetBreak(bool inBreak) { return ::ioctl(fd_, inBreak ? TIOCSBRK : TIOCCBRK) == 0; }

bool LinuxSerialPort::ReadCts(bool& asserted)
{
    int status = 0;
    if (::ioctl(fd_, TIOCMGET, &status) != 0) return false;
    asserted = (status & TIOCM_CTS) != 0;
    return true;
}

} // namespace platform
