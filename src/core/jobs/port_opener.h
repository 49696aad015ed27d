#pragma once

#include "load_settings.h"
#include "platform/serial_port.h"
#include "platform/serial_ports.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

// The one place the front ends get their port from. A port name is "COMn",
// mapped through the settings for COM1..COM4 and otherwise the platform's
// n-th serial port (/dev/ttyS(n-1), or \\.\COMn on Windows), or anything else
// taken as it stands: a device path, "sim" for a simulated board kept in
// memory, "sim:FILE" for one whose flash is kept in FILE, "sim:CHIP" or
// "sim:CHIP:FILE" for a board with another chip; "sim-ft232r..." for the
// same behind a simulated FT232R in synchronous bit-bang mode.
// An opener returns null when the port cannot be opened and then puts the
// reason into `whyNot` (when given), in words for the operator.
using PortOpener =
    std::function<std::unique_ptr<platform::SerialPort>(const std::string& portName, std::string* whyNot)>;

// Opens `portName` with the opener in force; null when it cannot be opened,
// with the reason in `whyNot` (optional). A device whose USB adapter is an
// FTDI FT232R is opened in its synchronous bit-bang mode, unless the
// settings ask for the modem lines; "ftdi" and "ftdi:SERIAL" name such an
// adapter by libftdi's search (FTDI's D2XX library's on Windows). When an FTDI adapter stays on the modem
// lines, `note` (optional) says why. A device the system uses as its
// console is never opened (ConsoleRefusal), nor a port without the modem
// lines the settings ask for (ModemLinesRefusal). A simulated board never
// keeps its flash in `protectedFile` (the job's image or output; empty for
// none), nor in anything FlashFileRefusal refuses: such a port is not
// opened, and nothing is written.
std::unique_ptr<platform::SerialPort> OpenPortByName(const std::string& portName, const TLoadSettings& settings,
                                                     std::string* whyNot = nullptr,
                                                     const std::string& protectedFile = {}, std::string* note = nullptr);
// The same, sparing every file of `protectedFiles` (a read's two outputs).
std::unique_ptr<platform::SerialPort> OpenPortByName(const std::string& portName, const TLoadSettings& settings,
                                                     std::string* whyNot,
                                                     const std::vector<std::string>& protectedFiles,
                                                     std::string* note = nullptr);

// Replaces the opener (tests hand out connections to a board they keep);
// an empty function restores the default.
void SetPortOpener(PortOpener opener);

// What `portName` maps to: a device path, "sim" or "sim:...".
std::string PortTarget(const std::string& portName, const TLoadSettings& settings);

// The port's name and what it stands for, "COM1 (sim)", as a trace's
// header and the command line name it.
std::string PortLabel(const std::string& portName, const TLoadSettings& settings);

// True for "COM1".."COM4", the names the window offers.
bool IsComPortName(const std::string& portName);

// Why `target` (a device path, or "sim...") is not opened because the
// system uses it as its console: "/dev/ttyS0 is the system console
// (console=ttyS0)"; empty for any other target.
std::string ConsoleRefusal(const std::string& target);

// How long the modem lines wait for a serial device to come back after an
// FT232R that could not be clocked from a buffer was let go: its kernel
// driver is attached again, and the node made anew, a moment later.
inline constexpr std::uint32_t kSerialDeviceReturnMs = 5000;
// Opens the serial device at `device` as OpenSerialDevice does, waiting
// up to kSerialDeviceReturnMs while it is not there yet (no such device)
// or not yet open to us (permission denied, until udev sets its rights).
std::unique_ptr<platform::SerialPort> OpenSerialDeviceOnceBack(const std::string& device, std::string* whyNot);

// A port the window's list offers, and what it stands for.
struct TOfferedPort {
    std::string Name;        // "COM1".."COM4", then the machine's own ports by their names
    std::string Target;      // what the settings name, or the platform's default device
    std::string Refusal;     // ConsoleRefusal's reason when it is the system console; empty otherwise
    std::string Description; // the adapter, where the system names it
    bool Present = false;    // the machine has it, or it is a simulated board
};

// COM1..COM4 as the window's list offers them, then the serial ports the
// machine has (platform::ListSerialPorts) under their own names, those
// that COM1..COM4 already name left out; for a front end to show (the
// window's list, a usage error that lists the ports).
std::vector<TOfferedPort> OfferedPorts(const TLoadSettings& settings);
