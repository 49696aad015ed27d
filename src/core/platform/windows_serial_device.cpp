#include "platform/serial_device.h"
#include "platform/windows_serial_port.h"

namespace platform {

std::unique_ptr<SerialPort> OpenSerialDevice(const std::string& devicePath, std::string* whyNot)
{
    return WindowsSerialPort::Open(devicePath, whyNot);
}

// Plain "COM10" is a file name to Windows; the device namespace reaches
// every port number.
std::string DefaultSerialDevice(int n) { return "\\\\.\\COM" + std::to_string(n); }

} // namespace platform
