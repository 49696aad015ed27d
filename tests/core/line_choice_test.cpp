// Which lines a serial device gets, from a sysfs tree of the test's own:
// an FT232R is clocked from a buffer, an FTDI chip without synchronous
// bit-bang or with a clock this program does not know keeps the modem
// lines, and so does any other adapter or a port that is no USB device.

#include "line_choice.h"
#include "scratch_files.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

struct UsbAdapter {
    const char* vendor;
    const char* product;
    const char* release; // bcdDevice
    const char* bus;
    const char* address;
    const char* interfaceNumber;
};

// /dev/ttyUSB0 and the sysfs entries behind it, as the kernel lays them
// out: the port under its USB interface under its USB device.
class FakeSysfs {
public:
    FakeSysfs()
    {
        fs::create_directories(root_ / "dev");
        std::ofstream(root_ / "dev" / "ttyUSB0").put('\n');
        fs::create_directories(root_ / "sys" / "class" / "tty");
    }
    void Plug(const UsbAdapter& adapter)
    {
        const fs::path device = root_ / "sys" / "devices" / "pci0000:00" / "usb3" / "3-2";
        const fs::path interface = device / "3-2:1.0";
        fs::create_directories(interface / "ttyUSB0");
        Write(device / "idVendor", adapter.vendor);
        Write(device / "idProduct", adapter.product);
        Write(device / "bcdDevice", adapter.release);
        Write(device / "busnum", adapter.bus);
        Write(device / "devnum", adapter.address);
        Write(device / "serial", "A12345");
        Write(interface / "bInterfaceNumber", adapter.interfaceNumber);
        fs::create_directories(root_ / "sys" / "class" / "tty" / "ttyUSB0");
        fs::create_directory_symlink("../../../devices/pci0000:00/usb3/3-2/3-2:1.0/ttyUSB0",
                                     root_ / "sys" / "class" / "tty" / "ttyUSB0" / "device");
    }

    // A port on the main board: its device is no USB device.
    void PlugOnBoardPort()
    {
        fs::create_directories(root_ / "sys" / "devices" / "platform" / "serial8250" / "tty" / "ttyUSB0");
        fs::create_directories(root_ / "sys" / "class" / "tty" / "ttyUSB0");
        fs::create_directory_symlink("../../../devices/platform/serial8250/tty/ttyUSB0",
                                     root_ / "sys" / "class" / "tty" / "ttyUSB0" / "device");
    }

    TLineChoice Choice() const { return ChooseLines((root_ / "dev" / "ttyUSB0").string(), (root_ / "sys").string()); }

private:
    static void Write(const fs::path& path, const char* text) { std::ofstream(path) << text << "\n"; }

    const ScratchFolder scratch_{"tarnwick-sysfs"};
    const fs::path root_ = scratch_.Path();
};

TEST(LineChoice, OnlyAnFt232rIsClockedFromABuffer)
{
    struct Case {
        const char* name;
        UsbAdapter adapter;
        bool bitBang;
        std::string note;
    };
    const Case cases[] = {
        {"FT232R", {"0403", "6001", "0600", "3", "17", "00"}, true, ""},
        {"FT232BM, no synchronous bit-bang",
         {"0403", "6001", "0400", "3", "17", "00"},
         false,
         "FT232BM: no synchronous bit-bang; the modem lines, one call at a time"},
        {"FT2232H, a clock not known here",
         {"0403", "6010", "0700", "3", "17", "01"},
         false,
         "FT2232H: its bit-bang byte clock is not known to this program; the modem lines, one call at a time"},
        {"a Prolific PL2303", {"067b", "2303", "0300", "3", "17", "00"}, false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeSysfs sysfs;
        sysfs.Plug(c.adapter);
        const TLineChoice choice = sysfs.Choice();
        EXPECT_EQ(choice.BitBang, c.bitBang);
        EXPECT_EQ(choice.Note, c.note);
        if (c.bitBang) {
            EXPECT_EQ(choice.Where.Bus, 3);
            EXPECT_EQ(choice.Where.Address, 17);
            EXPECT_EQ(choice.Where.Interface, 0);
            EXPECT_FALSE(choice.Where.BySerial);
        }
    }
}

TEST(LineChoice, APortThatIsNoUsbDeviceKeepsTheModemLines)
{
    FakeSysfs sysfs;
    sysfs.PlugOnBoardPort();
    const TLineChoice choice = sysfs.Choice();
    EXPECT_FALSE(choice.BitBang);
    EXPECT_EQ(choice.Note, "");
}

TEST(LineChoice, FtdiNamesAnAdapterBySerialOrTheFirst)
{
    EXPECT_TRUE(NamesFtdiAdapter("ftdi"));
    EXPECT_TRUE(NamesFtdiAdapter("ftdi:A12345"));
    EXPECT_FALSE(NamesFtdiAdapter("ftdix"));
    EXPECT_FALSE(NamesFtdiAdapter("/dev/ftdi"));
    EXPECT_EQ(FtdiAdapterNamed("ftdi").Serial, "");
    EXPECT_EQ(FtdiAdapterNamed("ftdi:A12345").Serial, "A12345");
    EXPECT_TRUE(FtdiAdapterNamed("ftdi:A12345").BySerial);
}

} // namespace
