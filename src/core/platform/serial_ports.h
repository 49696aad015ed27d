#pragma once

#include <string>
#include <vector>

// The serial ports this machine has, as the system lists them: what the
// window's port list and the command line's usage text offer beside COM1
// to COM4. Nothing is opened to find them.
namespace platform {

struct SerialPortInfo {
    // The name the port is opened by: "/dev/ttyUSB0" on Linux, "COM5" on
    // Windows.
    std::string Name;
    // The adapter as the system names it ("FTDI FT232R USB UART", "USB
    // Serial Port"); empty where it names none.
    std::string Description;
};

// The ports found at `source`, in the order of their names with their
// numbers compared as numbers (ttyUSB2 before ttyUSB10, COM5 before COM12).
// Never the system's console.
//
// Linux: `source` is the sysfs folder ("/sys"). A port is a tty in
// class/tty with a device behind it; a UART driver's port whose type reads
// 0 has no chip behind it and is left out, as is every tty that
// class/tty/console/active names. The description is the USB device's
// manufacturer and product, where there is one.
//
// Windows: `source` is the registry key of the serial ports map,
// "HKLM\HARDWARE\DEVICEMAP\SERIALCOMM" (or a key under HKCU); each value's
// data is a port name. The description is the device's friendly name, as
// SetupAPI gives it, without its "(COMn)".
std::vector<SerialPortInfo> ListSerialPortsAt(const std::string& source);

// The ports at the source in force: the system's own unless a test set
// another.
std::vector<SerialPortInfo> ListSerialPorts();

// Where ListSerialPorts looks from now on; empty: the system's own. Tests
// point it at a tree or a key of their own.
void SetSerialPortSource(const std::string& source);

// The system's own source: "/sys", or the SERIALCOMM key.
std::string SystemSerialPortSource();
// The source in force: the system's own unless a test set another. On
// Linux the sysfs folder that every look at a serial device's USB adapter
// reads.
std::string SerialPortSourceInForce();

// Orders port names as ListSerialPortsAt does: true when `a` comes first.
bool ComesBefore(const std::string& a, const std::string& b);

} // namespace platform
