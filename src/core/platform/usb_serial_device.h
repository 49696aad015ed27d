#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// What stands behind a serial device node, read from sysfs: for a USB
// adapter, its vendor and product, its release number (which tells the FTDI
// chips apart), where it sits on the bus, which of its interfaces the node
// is, and its serial number.
namespace platform {

struct TUsbSerialDevice {
    std::uint16_t Vendor = 0;
    std::uint16_t Product = 0;
    std::uint16_t Release = 0; // bcdDevice
    int Bus = 0;
    int Address = 0;
    int Interface = 0;
    std::string Serial;
};

// The USB device behind the serial device at `devicePath` (a symbolic link
// such as /dev/serial/by-id/... is followed), as `sysfsRoot` (/sys on the
// machine; a tree of a test's own) describes it; nothing when the node is
// no USB device's.
std::optional<TUsbSerialDevice> UsbDeviceBehind(const std::string& devicePath, const std::string& sysfsRoot = "/sys");

// A serial device node of a USB adapter and the device behind it.
struct TUsbSerialNode {
    std::string Path; // "/dev/ttyUSB0"
    TUsbSerialDevice Device;
};

// Every serial device of a USB adapter that `sysfsRoot` lists under
// class/tty, named under `devRoot` ("/dev"), in sysfs's order.
std::vector<TUsbSerialNode> UsbSerialNodes(const std::string& sysfsRoot = "/sys", const std::string& devRoot = "/dev");

// True when another program holds the serial device at `devicePath` as
// this program's serial ports hold theirs: its flock, or TIOCEXCL, which
// refuses the open. Opening it to look is all this does.
bool HeldByAnotherProgram(const std::string& devicePath);

// The FTDI chips, told apart by the device's release number (bcdDevice),
// as FTDI's drivers and libftdi tell them: 2.00 FT232AM, 4.00 FT232BM,
// 5.00 FT2232C/D, 6.00 FT232R/FT245R, 7.00 FT2232H, 8.00 FT4232H, 9.00
// FT232H, 10.00 FT-X.
enum class TFtdiChip { Unknown, Ft232am, Ft232bm, Ft2232c, Ft232r, Ft2232h, Ft4232h, Ft232h, FtX };

inline constexpr std::uint16_t kFtdiVendor = 0x0403;

// The FTDI chip of a USB device; Unknown for any other vendor's.
TFtdiChip FtdiChipOf(const TUsbSerialDevice& device);
const char* FtdiChipName(TFtdiChip chip);
// Whether the chip has a synchronous bit-bang mode at all (D2XX
// Programmer's Guide, FT_SetBitMode: FT232R, FT245R, FT2232, FT2232H,
// FT4232H and FT232H; FTDI AN_373, "Bit-Bang Modes for the FT-X Series").
bool HasSyncBitBang(TFtdiChip chip);
// Whether this program clocks the chip's lines from a buffer: the FT232R,
// whose bit-bang byte clock the FT232R papers give. The others keep their
// modem lines until their clocks are known as well.
bool ClockedFromABuffer(TFtdiChip chip);

} // namespace platform
