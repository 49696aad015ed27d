#include "platform/linux_serial_port.h"
#include "platform/serial_device.h"

namespace platform {

std::unique_ptr<SerialPort> OpenSerialDevice(const std::string& devicePath, std::string* whyNot)
{
    return LinuxSerialPort::Open(devicePath, whyNot);
}

// The on-board ports count from ttyS0.
std::string DefaultSerialDevice(int n) { return "/dev/ttyS" + std::to_string(n - 1); }

} // namespace platform
