#include "platform/windows_serial_port.h"

#include "platform/system_text.h"

namespace platform {
namespace {

// Access is refused for three different reasons that only the name tells
// apart: a folder cannot be opened as a file, a file may be closed to us,
// and a device (no file at all) is held by the program that opened it.
std::string AccessDeniedReason(const std::string& devicePath)
{
    const DWORD attributes = ::GetFileAttributesW(WideFromUtf8(devicePath).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return "in use by another program";
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) return "not a serial port";
    return "permission denied";
}

// Why CreateFileW failed, in the words the operator reads beside the
// status line.
std::string ReasonFor(DWORD error, const std::string& devicePath)
{
    switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_NETPATH:
    case ERROR_DEV_NOT_EXIST: return "no such device";
    case ERROR_ACCESS_DENIED: return AccessDeniedReason(devicePath);
    case ERROR_SHARING_VIOLATION: return "in use by another program";
    default: return SystemErrorText(error);
    }
}

std::unique_ptr<WindowsSerialPort> Fail(std::string* whyNot, const std::string& devicePath, const std::string& reason)
{
    if (whyNot) *whyNot = devicePath + ": " + reason;
    return nullptr;
}

} // namespace

DCB SettingsForTheLines(DCB settings)
{
    settings.fOutxCtsFlow = FALSE;
    settings.fOutxDsrFlow = FALSE;
    settings.fDsrSensitivity = FALSE;
    settings.fAbortOnError = FALSE;
    settings.fDtrControl = DTR_CONTROL_ENABLE;
    settings.fRtsControl = RTS_CONTROL_ENABLE;
    return settings;
}

std::unique_ptr<WindowsSerialPort> WindowsSerialPort::Open(const std::string& devicePath, std::string* whyNot)
{
    // Share mode 0: nobody else may open the port while it is ours.
    const HANDLE handle = ::CreateFileW(WideFromUtf8(devicePath).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                        OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        const DWORD error = ::GetLastError();
        return Fail(whyNot, devicePath, ReasonFor(error, devicePath));
    }

    DCB found{};
    found.DCBlength = sizeof found;
    if (!::GetCommState(handle, &found)) {
        ::CloseHandle(handle);
        return Fail(whyNot, devicePath, "not a serial port");
    }
    // As on Linux, a port that refuses the change is used as it is: its
    // lines are switched as far as it lets them be.
    DCB forTheLines = SettingsForTheLines(found);
    ::SetCommState(handle, &forTheLines);
    // An error latched before the open (a break, a framing error) would
    // otherwise hold up the port while fAbortOnError was still on.
    DWORD errors = 0;
    ::ClearCommError(handle, &errors, nullptr);

    auto port = std::unique_ptr<WindowsSerialPort>(new WindowsSerialPort(handle, found));
    port->SetDtr(true);
    port->SetRts(true);
    return port;
}

WindowsSerialPort::~WindowsSerialPort()
{
    DCB found = found_;
    ::ClearCommBreak(handle_);
    ::SetCommState(handle_, &found);
    ::CloseHandle(handle_);
}

bool WindowsSerialPort::SetRts(bool asserted) { return ::EscapeCommFunction(handle_, asserted ? SETRTS : CLRRTS); }

bool WindowsSerialPort::SetDtr(bool asserted) { return ::EscapeCommFunction(handle_, asserted ? SETDTR : CLRDTR); }

bool WindowsSerialPort::SetBreak(bool inBreak)
{
    return inBreak ? ::SetCommBreak(handle_) != 0 : ::ClearCommBreak(handle_) != 0;
}

bool WindowsSerialPort::ReadCts(bool& asserted)
{
    DWORD status = 0;
    if (!::GetCommModemStatus(handle_, &status)) return false;
    asserted = (status & MS_CTS_ON) != 0;
    return true;
}

} // namespace platform
