#pragma once

#include "platform/ftdi_bitbang_port.h"

#include <string>

// How a serial device's programming lines are driven: one modem line a
// call, as on any serial port; or, on an FTDI FT232R, clocked from a
// buffer in its synchronous bit-bang mode, on the same pins.
struct TLineChoice {
    bool BitBang = false;
    platform::TFtdiWhere Where; // the adapter, for BitBang
    // Why an FTDI adapter stays on the modem lines; empty otherwise.
    std::string Note;
};

// The choice for the device at `devicePath`, from what `sysfsRoot` (/sys;
// a tree of a test's own) says of the USB device behind it. On Windows,
// for "COMn" or "\\.\COMn", from the FT232Rs FTDI's D2XX library lists and
// their COM ports; without the library the modem lines, and the first
// time a note that says what to install.
TLineChoice ChooseLines(const std::string& devicePath, const std::string& sysfsRoot = "/sys");

// True for "ftdi" and "ftdi:SERIAL": an FT232R named by libftdi's own
// search (D2XX's on Windows), the first one found or the one with that
// serial number.
bool NamesFtdiAdapter(const std::string& target);
platform::TFtdiWhere FtdiAdapterNamed(const std::string& target);

// Why the adapter that `target` ("ftdi", "ftdi:SERIAL") names may not be
// taken, or empty: another program holds the serial device of an FTDI
// adapter that libftdi's search may find (the one with that serial
// number; with none, any, as libftdi takes the first it finds). Taking the adapter detaches the
// kernel's serial driver, which would pull the port from under that
// program. `sysfsRoot` and `devRoot` as the system has them ("/sys",
// "/dev"); a test's trees. Always empty on Windows.
std::string FtdiAdapterInUse(const std::string& target, const std::string& sysfsRoot = "/sys",
                             const std::string& devRoot = "/dev");
