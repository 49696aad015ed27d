#pragma once

#include "platform/serial_port.h"

#include <memory>
#include <string>
#include <windows.h>

namespace platform {

// The settings `found` with the modem lines handed to the program: no flow
// control watches CTS or DSR, DSR does not gate what is received, DTR and
// RTS move only when told, and a line error does not stop every later call
// on the port (fAbortOnError). Everything else as found.
DCB SettingsForTheLines(DCB found);

// A COM port opened for its modem lines only: not shared (share mode 0),
// CTS and DSR flow control off and DTR and RTS under the program's control,
// every other setting of the DCB left as found, a break ended and the whole
// DCB put back at the close; DTR and RTS asserted after the open.
class WindowsSerialPort final : public SerialPort {
public:
    // Opens `devicePath` ("\\.\COM5", or any name CreateFileW takes, in UTF-8).
    // Returns null when it cannot be opened or is no serial port (its DCB
    // cannot be read); `whyNot` (optional) then says why, in the same words
    // as on Linux: the path, then "no such device", "permission denied",
    // "in use by another program", "not a serial port" or the system's own
    // words.
    static std::unique_ptr<WindowsSerialPort> Open(const std::string& devicePath, std::string* whyNot = nullptr);

    ~WindowsSerialPort() override;
    WindowsSerialPort(const WindowsSerialPort&) = delete;
    WindowsSerialPort& operator=(const WindowsSerialPort&) = delete;

    bool SetRts(bool asserted) override;
    bool SetDtr(bool asserted) override;
    bool ReadCts(bool& asserted) override;
    bool SetBreak(bool inBreak) override;

private:
    WindowsSerialPort(HANDLE handle, const DCB& found) : handle_(handle), found_(found) {}

    HANDLE handle_;
    const DCB found_; // the settings as the port had them before the open
};

} // namespace platform
