#include "platform/usb_serial_device.h"

#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sys/file.h>
#include <unistd.h>

namespace platform {
namespace {

namespace fs = std::filesystem;

// The first line of a sysfs attribute, or nothing.
std::optional<std::string> Attribute(const fs::path& directory, const char* name)
{
    std::ifstream in(directory / name);
    std::string line;
    if (!in || !std::getline(in, line)) return std::nullopt;
    return line;
}

std::optional<long> Number(const fs::path& directory, const char* name, int base)
{
    const std::optional<std::string> text = Attribute(directory, name);
    if (!text || text->empty()) return std::nullopt;
    try {
        std::size_t used = 0;
        const long value = std::stol(*text, &used, base);
        return used == text->size() ? std::optional<long>(value) : std::nullopt;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// The USB device above the tty `name` (ttyUSB0) in sysfs.
std::optional<TUsbSerialDevice> UsbDeviceOfTty(const fs::path& name, const std::string& sysfsRoot)
{
    std::error_code error;
    // The port's own directory; the USB interface and then the device sit
    // above it.
    fs::path directory = fs::canonical(fs::path(sysfsRoot) / "class" / "tty" / name / "device", error);
    if (error) return std::nullopt;
    std::optional<long> interfaceNumber;
    for (; directory.has_relative_path(); directory = directory.parent_path()) {
        if (!interfaceNumber) interfaceNumber = Number(directory, "bInterfaceNumber", 16);
        const auto vendor = Number(directory, "idVendor", 16);
        if (!vendor) continue;
        TUsbSerialDevice device;
        device.Vendor = static_cast<std::uint16_t>(*vendor);
        device.Product = static_cast<std::uint16_t>(Number(directory, "idProduct", 16).value_or(0));
        device.Release = static_cast<std::uint16_t>(Number(directory, "bcdDevice", 16).value_or(0));
        device.Bus = static_cast<int>(Number(directory, "busnum", 10).value_or(0));
        device.Address = static_cast<int>(Number(directory, "devnum", 10).value_or(0));
        device.Interface = static_cast<int>(interfaceNumber.value_or(0));
        device.Serial = Attribute(directory, "serial").value_or("");
        return device;
    }
    return std::nullopt;
}

} // namespace

std::optional<TUsbSerialDevice> UsbDeviceBehind(const std::string& devicePath, const std::string& sysfsRoot)
{
    std::error_code error;
    const fs::path node = fs::canonical(devicePath, error);
    if (error) return std::nullopt;
    return UsbDeviceOfTty(node.filename(), sysfsRoot);
}

std::vector<TUsbSerialNode> UsbSerialNodes(const std::string& sysfsRoot, const std::string& devRoot)
{
    std::vector<TUsbSerialNode> nodes;
    std::error_code error;
    for (const fs::directory_entry& tty : fs::directory_iterator(fs::path(sysfsRoot) / "class" / "tty", error)) {
        const fs::path name = tty.path().filename();
        if (std::optional<TUsbSerialDevice> device = UsbDeviceOfTty(name, sysfsRoot))
            nodes.push_back({(fs::path(devRoot) / name).string(), *device});
    }
    return nodes;
}

bool HeldByAnotherProgram(const std::string& devicePath)
{
    const int fd = ::open(devicePath.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return errno == EBUSY;
    const bool locked = ::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    ::close(fd);
    return locked;
}

TFtdiChip FtdiChipOf(const TUsbSerialDevice& device)
{
    if (device.Vendor != kFtdiVendor) return TFtdiChip::Unknown;
    switch (device.Release) {
    case 0x0200: return TFtdiChip::Ft232am;
    case 0x0400: return TFtdiChip::Ft232bm;
    case 0x0500: return TFtdiChip::Ft2232c;
    case 0x0600: return TFtdiChip::Ft232r;
    case 0x0700: return TFtdiChip::Ft2232h;
    case 0x0800: return TFtdiChip::Ft4232h;
    case 0x0900: return TFtdiChip::Ft232h;
    case 0x1000: return TFtdiChip::FtX;
    default: return TFtdiChip::Unknown;
    }
}

const char* FtdiChipName(TFtdiChip chip)
{
    switch (chip) {
    case TFtdiChip::Ft232am: return "FT232AM";
    case TFtdiChip::Ft232bm: return "FT232BM";
    case TFtdiChip::Ft2232c: return "FT2232C";
    case TFtdiChip::Ft232r: return "FT232R";
    case TFtdiChip::Ft2232h: return "FT2232H";
    case TFtdiChip::Ft4232h: return "FT4232H";
    case TFtdiChip::Ft232h: return "FT232H";
    case TFtdiChip::FtX: return "FT-X";
    case TFtdiChip::Unknown: break;
    }
    return "FTDI chip";
}

bool HasSyncBitBang(TFtdiChip chip)
{
    return chip != TFtdiChip::Unknown && chip != TFtdiChip::Ft232am && chip != TFtdiChip::Ft232bm;
}

bool ClockedFromABuffer(TFtdiChip chip) { return chip == TFtdiChip::Ft232r; }

} // namespace platform
