// Which lines a serial device gets, from a sysfs tree of the test's own:
// an FT232R is clocked from a buffer, an FTDI chip without synchronous
// bit-bang or with a clock this program does not know keeps the modem
// lines, and so does any other adapter or a port that is no USB device.

#include "line_choice.h"
#include "platform/serial_device.h"
#include "pty_pair.h"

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
    FakeSysfs() : root_(fs::temp_directory_path() / ("tarnwick-sysfs-" + std::to_string(::getpid())))
    {
        fs::remove_all(root_);
        fs::create_directories(root_ / "dev");
        std::ofstream(root_ / "dev" / "ttyUSB0").put('\n');
        fs::create_directories(root_ / "sys" / "class" / "tty");
    }
    ~FakeSysfs() { fs::remove_all(root_); }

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
    // The choice for the port named by a link to it, as udev makes them.
    TLineChoice ChoiceByLink(const std::string& link) const
    {
        const fs::path byId = root_ / "dev" / "serial" / "by-id";
        fs::create_directories(byId);
        fs::create_symlink("../../ttyUSB0", byId / link);
        return ChooseLines((byId / link).string(), (root_ / "sys").string());
    }

    // The port's node becomes a terminal (a pseudo-terminal's slave) that
    // can be opened and held like a serial device.
    void NodeIs(const std::string& terminal)
    {
        fs::remove(root_ / "dev" / "ttyUSB0");
        fs::create_symlink(terminal, root_ / "dev" / "ttyUSB0");
    }
    std::string Node() const { return (root_ / "dev" / "ttyUSB0").string(); }
    std::string InUse(const std::string& target) const
    {
        return FtdiAdapterInUse(target, (root_ / "sys").string(), (root_ / "dev").string());
    }

private:
    static void Write(const fs::path& path, const char* text) { std::ofstream(path) << text << "\n"; }

    fs::path root_;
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

TEST(LineChoice, AnFt232rNamedByItsLinkInDevSerialByIdIsClockedFromABuffer)
{
    FakeSysfs sysfs;
    sysfs.Plug({"0403", "6001", "0600", "3", "17", "00"});
    const TLineChoice choice = sysfs.ChoiceByLink("usb-FTDI_FT232R_USB_UART_A12345-if00-port0");
    EXPECT_TRUE(choice.BitBang);
    EXPECT_EQ(choice.Note, "");
    EXPECT_EQ(choice.Where.Bus, 3);
    EXPECT_EQ(choice.Where.Address, 17);
}

// "ftdi" and "ftdi:SERIAL" leave alone an adapter whose serial device
// another program holds: libftdi would detach the kernel's driver from
// under it.
TEST(LineChoice, AnFtdiAdapterWhoseSerialDeviceIsHeldElsewhereIsRefused)
{
    PtyPair terminal;
    ASSERT_FALSE(terminal.slavePath.empty());
    const struct {
        const char* name;
        UsbAdapter adapter;
        const char* target;
        bool held;
        bool refused;
    } cases[] = {
        {"held, named by its serial number", {"0403", "6001", "0600", "3", "17", "00"}, "ftdi:A12345", true, true},
        {"held, the first adapter found", {"0403", "6001", "0600", "3", "17", "00"}, "ftdi", true, true},
        {"held, an FT232BM that the search may find", {"0403", "6001", "0400", "3", "17", "00"}, "ftdi", true, true},
        {"held, another serial number named", {"0403", "6001", "0600", "3", "17", "00"}, "ftdi:B99999", true, false},
        {"held, another vendor's adapter", {"067b", "2303", "0300", "3", "17", "00"}, "ftdi", true, false},
        {"not held", {"0403", "6001", "0600", "3", "17", "00"}, "ftdi:A12345", false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeSysfs sysfs;
        sysfs.Plug(c.adapter);
        sysfs.NodeIs(terminal.slavePath);
        std::string whyNot;
        const auto other = c.held ? platform::OpenSerialDevice(sysfs.Node(), &whyNot) : nullptr;
        ASSERT_EQ(other != nullptr, c.held) << whyNot;
        const std::string refusal = sysfs.InUse(c.target);
        if (c.refused)
            EXPECT_EQ(refusal, std::string(c.target) + ": " + sysfs.Node()
                                   + " (the FTDI adapter A12345) is in use by another program, which would lose it");
        else
            EXPECT_EQ(refusal, "");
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
