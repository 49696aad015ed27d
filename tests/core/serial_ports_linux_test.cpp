// The machine's serial ports as sysfs shows them: a tree of our own stands
// in for /sys, with the console, a UART port with no chip behind it, USB
// adapters that name themselves and ttys with no device at all.

#include "platform/serial_ports.h"
#include "port_opener.h"
#include "scratch_files.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

struct TFakeTty {
    const char* name;
    const char* device; // below devices/; nullptr: no device (a virtual tty)
    const char* type;   // the UART type attribute; nullptr: none (not a UART driver)
    const char* manufacturer;
    const char* product; // of the USB device two steps above the port; nullptr: none
};

class FakeSysfs : public ::testing::Test {
protected:
    void SetUp() override
    {
        const TFakeTty ttys[] = {
            {"ttyS0", "pnp0/00:04/tty/ttyS0", "4", nullptr, nullptr},               // the console
            {"ttyS1", "pnp0/00:05/tty/ttyS1", "4", nullptr, nullptr},               // a 16550A
            {"ttyS2", "platform/serial8250/tty/ttyS2", "0", nullptr, nullptr},      // no UART there
            {"tty1", nullptr, nullptr, nullptr, nullptr},                           // a virtual console
            {"ptmx", nullptr, nullptr, nullptr, nullptr},
            {"ttyUSB10", "usb1/1-2/1-2:1.0/ttyUSB10", nullptr, "Silicon Labs", "CP2102 USB to UART Bridge Controller"},
            {"ttyUSB0", "usb1/1-1/1-1:1.0/ttyUSB0", nullptr, "FTDI", "FT232R USB UART"},
            {"ttyUSB2", "usb1/1-3/1-3:1.0/ttyUSB2", nullptr, nullptr, "USB-Serial Controller"},
            {"ttyACM0", "usb2/2-1/2-1:1.0/tty/ttyACM0", nullptr, "Arduino", "Arduino Uno"},
        };
        for (const TFakeTty& tty : ttys) Make(tty);
        Write(root_ / "class/tty/console/active", "tty0 ttyS0\n");
    }
    void TearDown() override { platform::SetSerialPortSource({}); }

    // The tty's folder in class/tty, its device a link into devices/, and
    // the USB device's names at the interface's parent.
    void Make(const TFakeTty& tty)
    {
        const fs::path folder = root_ / "class/tty" / tty.name;
        fs::create_directories(folder);
        if (tty.type) Write(folder / "type", std::string(tty.type) + "\n");
        if (!tty.device) return;
        const fs::path device = root_ / "devices" / tty.device;
        fs::create_directories(device);
        fs::create_directory_symlink(device, folder / "device");
        fs::path usbDevice = device.parent_path();
        if (usbDevice.filename() == "tty") usbDevice = usbDevice.parent_path();
        usbDevice = usbDevice.parent_path();
        if (tty.manufacturer) Write(usbDevice / "manufacturer", std::string(tty.manufacturer) + "\n");
        if (tty.product) Write(usbDevice / "product", std::string(tty.product) + "\n");
    }

    static void Write(const fs::path& file, const std::string& text)
    {
        fs::create_directories(file.parent_path());
        std::ofstream(file) << text;
    }

    const ScratchFolder scratch_{"tarnwick-sysfs"};
    const fs::path root_ = scratch_.Path();
};

std::vector<std::string> Listed(const std::vector<platform::SerialPortInfo>& ports)
{
    std::vector<std::string> lines;
    for (const platform::SerialPortInfo& port : ports) lines.push_back(port.Name + "|" + port.Description);
    return lines;
}

TEST_F(FakeSysfs, ListsTheTtysWithHardwareBehindThemNeverTheConsole)
{
    const std::vector<std::string> expected = {
        "/dev/ttyACM0|Arduino Uno", // the product already names its maker
        "/dev/ttyS1|",
        "/dev/ttyUSB0|FTDI FT232R USB UART",
        "/dev/ttyUSB2|USB-Serial Controller",
        "/dev/ttyUSB10|Silicon Labs CP2102 USB to UART Bridge Controller",
    };
    EXPECT_EQ(Listed(platform::ListSerialPortsAt(root_.string())), expected);
    platform::SetSerialPortSource(root_.string());
    EXPECT_EQ(Listed(platform::ListSerialPorts()), expected);
    EXPECT_TRUE(platform::ListSerialPortsAt((root_ / "missing").string()).empty());
}

// The command line's list and the window's: COM1 to COM4 first, then the
// machine's ports; present where the machine has them.
TEST_F(FakeSysfs, OfferedPortsAreComOneToFourThenTheMachinesOwn)
{
    platform::SetSerialPortSource(root_.string());
    TLoadSettings settings;
    settings.PortTargets["COM3"] = "sim";
    settings.PortTargets["COM4"] = "/dev/ttyUSB0";
    const struct {
        const char* name;
        const char* target;
        bool present;
        const char* description;
    } expected[] = {
        {"COM1", "/dev/ttyS0", false, ""},
        {"COM2", "/dev/ttyS1", true, ""},
        {"COM3", "sim", true, ""},
        {"COM4", "/dev/ttyUSB0", true, "FTDI FT232R USB UART"},
        {"/dev/ttyACM0", "/dev/ttyACM0", true, "Arduino Uno"},
        {"/dev/ttyS1", "/dev/ttyS1", true, ""},
        {"/dev/ttyUSB0", "/dev/ttyUSB0", true, "FTDI FT232R USB UART"},
        {"/dev/ttyUSB2", "/dev/ttyUSB2", true, "USB-Serial Controller"},
        {"/dev/ttyUSB10", "/dev/ttyUSB10", true, "Silicon Labs CP2102 USB to UART Bridge Controller"},
    };
    const std::vector<TOfferedPort> offered = OfferedPorts(settings);
    ASSERT_EQ(offered.size(), std::size(expected));
    for (std::size_t i = 0; i < offered.size(); ++i) {
        SCOPED_TRACE(expected[i].name);
        EXPECT_EQ(offered[i].Name, expected[i].name);
        EXPECT_EQ(offered[i].Target, expected[i].target);
        EXPECT_EQ(offered[i].Present, expected[i].present);
        EXPECT_EQ(offered[i].Description, expected[i].description);
    }
}

} // namespace
