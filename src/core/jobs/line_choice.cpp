#include "line_choice.h"

#ifndef _WIN32
#include "platform/usb_serial_device.h"
#endif

namespace {

constexpr char kFtdi[] = "ftdi";
constexpr char kFtdiPrefix[] = "ftdi:";

} // namespace

bool NamesFtdiAdapter(const std::string& target)
{
    return target == kFtdi || target.rfind(kFtdiPrefix, 0) == 0;
}

platform::TFtdiWhere FtdiAdapterNamed(const std::string& target)
{
    platform::TFtdiWhere where;
    where.BySerial = true;
    if (target.size() > sizeof kFtdiPrefix - 1) where.Serial = target.substr(sizeof kFtdiPrefix - 1);
    return where;
}

#ifdef _WIN32

TLineChoice ChooseLines(const std::string&, const std::string&) { return {}; }

std::string FtdiAdapterInUse(const std::string&, const std::string&, const std::string&) { return {}; }

#else

TLineChoice ChooseLines(const std::string& devicePath, const std::string& sysfsRoot)
{
    TLineChoice choice;
    const std::optional<platform::TUsbSerialDevice> device = platform::UsbDeviceBehind(devicePath, sysfsRoot);
    if (!device || device->Vendor != platform::kFtdiVendor) return choice;
    const platform::TFtdiChip chip = platform::FtdiChipOf(*device);
    const std::string name = platform::FtdiChipName(chip);
    if (!platform::HasSyncBitBang(chip)) {
        choice.Note = name + ": no synchronous bit-bang; the modem lines, one call at a time";
    } else if (!platform::ClockedFromABuffer(chip)) {
        choice.Note = name + ": its bit-bang byte clock is not known to this program; the modem lines, one call at a time";
    } else {
        choice.BitBang = true;
        choice.Where.Bus = device->Bus;
        choice.Where.Address = device->Address;
        choice.Where.Interface = device->Interface;
    }
    return choice;
}

namespace {

// What libftdi's search for "ftdi" may find: the FT232R's vendor and
// product, which the older FT232AM and BM share.
bool FoundByLibftdi(const platform::TUsbSerialDevice& device)
{
    constexpr std::uint16_t kFt232rProduct = 0x6001;
    return device.Vendor == platform::kFtdiVendor && device.Product == kFt232rProduct;
}

} // namespace

std::string FtdiAdapterInUse(const std::string& target, const std::string& sysfsRoot, const std::string& devRoot)
{
    const platform::TFtdiWhere where = FtdiAdapterNamed(target);
    for (const platform::TUsbSerialNode& node : platform::UsbSerialNodes(sysfsRoot, devRoot)) {
        if (!FoundByLibftdi(node.Device) || (!where.Serial.empty() && node.Device.Serial != where.Serial)) continue;
        if (!platform::HeldByAnotherProgram(node.Path)) continue;
        const std::string adapter = node.Device.Serial.empty() ? "an FTDI adapter" : "the FTDI adapter " + node.Device.Serial;
        return target + ": " + node.Path + " (" + adapter + ") is in use by another program, which would lose it";
    }
    return {};
}

#endif
