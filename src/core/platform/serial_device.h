#pragma once

#include "platform/serial_port.h"

#include <memory>
#include <string>

// The system's serial devices, for the rest of the program: one way to open
// one and one name for the port the operator calls COMn, on either system.
namespace platform {

// Opens the serial device at `devicePath` for its modem lines: exclusively,
// hardware flow control off, every other setting as found (and put back at
// the close), DTR and RTS asserted. Returns null when it cannot be opened;
// `whyNot` (optional) then says why, for the operator: the path, then "no
// such device", "permission denied", "in use by another program", "not a
// serial port" or the system's own words.
std::unique_ptr<SerialPort> OpenSerialDevice(const std::string& devicePath, std::string* whyNot = nullptr);

// The device that port COMn (n >= 1) stands for unless the operator names
// another: /dev/ttyS(n-1) on Linux, \\.\COMn on Windows (the form that also
// reaches COM10 and up).
std::string DefaultSerialDevice(int n);

} // namespace platform
