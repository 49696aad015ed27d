// Which lines a serial device gets, from a sysfs tree of the test's own:
// an FT232R is clocked from a buffer, an FTDI chip without synchronous
// bit-bang or with a clock this program does not know keeps the modem
// lines, and so does any other adapter or a port that is no USB device.

#include "fake_sysfs.h"
#include "line_choice.h"
#include "platform/serial_device.h"
#include "pty_pair.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

namespace {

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
