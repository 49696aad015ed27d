#include "line_choice.h"

#ifdef _WIN32
#include "platform/d2xx_library.h"

#include <atomic>
#else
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

namespace {

// n for "COMn" or "\\.\COMn"; 0 for any other name.
int ComPortNumber(const std::string& devicePath)
{
    const std::string prefix = "\\\\.\\";
    const std::string name = devicePath.rfind(prefix, 0) == 0 ? devicePath.substr(prefix.size()) : devicePath;
    if (name.size() < 4 || name.size() > 6 || name.compare(0, 3, "COM") != 0) return 0;
    int number = 0;
    for (std::size_t i = 3; i < name.size(); ++i) {
        if (name[i] < '0' || name[i] > '9') return 0;
        number = number * 10 + (name[i] - '0');
    }
    return number;
}

} // namespace

// The COM port's device as D2XX knows it. Without the library every port
// keeps its modem lines, and the operator is told once what to install.
TLineChoice ChooseLines(const std::string& devicePath, const std::string&)
{
    TLineChoice choice;
    const int number = ComPortNumber(devicePath);
    if (number == 0) return choice;
    const platform::TD2xxFunctions* d2xx = platform::D2xxLibrary();
    if (!d2xx) {
        static std::atomic<bool> told{false};
        if (!told.exchange(true))
            choice.Note = platform::D2xxMissingText() + "; an FT232R's lines are switched one call at a time";
        return choice;
    }
    if (const auto device = platform::Ft232rBehindComPort(*d2xx, number)) {
        choice.BitBang = true;
        choice.Where.BySerial = true;
        choice.Where.Serial = device->Serial;
    }
    return choice;
}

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
