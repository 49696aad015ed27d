#pragma once

#include "platform/serial_port.h"

#include <memory>
#include <string>

#include <termios.h>

namespace platform {

// Why an open failed, in the words the operator reads beside the status
// line: "no such device", "permission denied", "in use by another program",
// "not a serial port", or the system's own words for any other `error`.
std::string OpenFailureReason(int error);

// A serial device opened for its modem lines only: exclusive (TIOCEXCL and a
// non-blocking flock), hardware flow control off, every other line setting
// left as it was, DTR and RTS asserted after the open. Closing it ends a
// break and puts the settings back as the open found them.
class LinuxSerialPort final : public SerialPort {
public:
    // Opens `devicePath`. Returns null when the path cannot be opened, is no
    // serial port (its settings cannot be read), or is held by another
    // opener; `whyNot` (optional) then says why, for the operator: the path,
    // a colon and the OpenFailureReason.
    static std::unique_ptr<LinuxSerialPort> Open(const std::string& devicePath,
                                                 std::string* whyNot = nullptr);

    ~LinuxSerialPort() override;
    LinuxSerialPort(const LinuxSerialPort&) = delete;
    LinuxSerialPort& operator=(const LinuxSerialPort&) = delete;

    bool SetRts(bool asserted) override;
    bool SetDtr(bool asserted) override;
    bool ReadCts(bool& asserted) override;
    bool SetBreak(bool inBreak) override;

private:
    LinuxSerialPort(int fd, const termios& found) : fd_(fd), found_(found) {}
    bool SwitchLine(int line, bool asserted);

    int fd_;
    termios found_; // the settings at the open, restored at the close
};

} // namespace platform
