// The port opener on a Linux serial device: a pseudo-terminal stands in.

#include "platform/console_device.h"
#include "platform/manual_time.h"
#include "platform/serial_ports.h"
#include "node_back_later.h"
#include "port_opener.h"
#include "pty_pair.h"
#include "scratch_files.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <unistd.h>

namespace {

TEST(PortNames, APseudoTerminalNamedByTheSettingsOpensExclusively)
{
    PtyPair pty;
    ASSERT_FALSE(pty.slavePath.empty());
    TLoadSettings settings;
    settings.PortTargets["COM4"] = pty.slavePath;
    auto port = OpenPortByName("COM4", settings);
    ASSERT_NE(port, nullptr);
    EXPECT_EQ(OpenPortByName("COM4", settings), nullptr); // held
    EXPECT_EQ(OpenPortByName(pty.slavePath, {}), nullptr); // held, by its own name too
}

// A device never keeps a simulated board's flash: the board would write
// its flash into it at the close.
TEST(PortNames, SimRefusesADeviceForItsFlash)
{
    std::string whyNot;
    EXPECT_EQ(OpenPortByName("sim:/dev/null", {}, &whyNot), nullptr);
    EXPECT_EQ(whyNot, "/dev/null: not a regular file");
}

// A system of our own: a device folder with ttyS0, ttyS1, tty0 and
// console in it, and a console list naming `listed`. Nothing real is
// looked at while it lives.
class FakeConsole : public ::testing::Test {
protected:
    FakeConsole()
    {
        namespace fs = std::filesystem;
        fs::create_directories(dir_ / "dev" / "serial");
        for (const char* device : {"ttyS0", "ttyS1", "tty0", "console"}) std::ofstream(Dev(device)) << "";
        fs::create_symlink("../ttyS0", Dev("serial/by-id-0"));
        std::ofstream(dir_ / "active") << "tty1 ttyS0\n";
        platform::SetConsoleFiles({(dir_ / "active").string(), (dir_ / "dev").string()});
        platform::SetSerialPortSource((dir_ / "no-sysfs").string()); // a machine without serial ports
    }
    ~FakeConsole() override
    {
        platform::SetSerialPortSource({});
        platform::SetConsoleFiles({});
    }

    std::string Dev(const std::string& name) const { return (dir_ / "dev" / name).string(); }

    const ScratchFolder scratch_{"tarnwick-console"};
    const std::filesystem::path dir_ = scratch_.Path();
};

TEST_F(FakeConsole, TheConsoleIsKnownUnderEveryNameAndNothingElseIs)
{
    const struct {
        std::string device;
        const char* name;
    } cases[] = {
        {Dev("ttyS0"), "ttyS0"},
        {Dev("serial/by-id-0"), "ttyS0"},        // a link to it
        {Dev("serial/../ttyS0"), "ttyS0"},       // another spelling
        {Dev("tty0"), "tty0"},                   // the console whatever the list says
        {Dev("console"), "console"},
        {Dev("ttyS1"), ""},
        {Dev("missing"), ""},
        {"sim", ""},
        {"", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.device);
        EXPECT_EQ(platform::SystemConsoleName(c.device), c.name);
        EXPECT_EQ(platform::IsSystemConsole(c.device), *c.name != '\0');
    }
    // Without a list, the two that are always the console.
    platform::SetConsoleFiles({(dir_ / "no-list").string(), (dir_ / "dev").string()});
    EXPECT_EQ(platform::SystemConsoleName(Dev("ttyS0")), "");
    EXPECT_EQ(platform::SystemConsoleName(Dev("console")), "console");
}

TEST_F(FakeConsole, TheConsoleIsNeverOpenedAndTheListOfPortsSaysSo)
{
    TLoadSettings settings;
    settings.PortTargets["COM1"] = Dev("serial/by-id-0");
    settings.PortTargets["COM2"] = "sim";
    settings.PortTargets["COM3"] = Dev("console");
    std::string whyNot;
    EXPECT_EQ(OpenPortByName("COM1", settings, &whyNot), nullptr);
    EXPECT_EQ(whyNot, Dev("serial/by-id-0") + " is the system console (console=ttyS0)");
    EXPECT_EQ(OpenPortByName(Dev("ttyS0"), settings, &whyNot), nullptr);
    EXPECT_EQ(whyNot, Dev("ttyS0") + " is the system console (console=ttyS0)");
    EXPECT_EQ(OpenPortByName("COM3", settings, &whyNot), nullptr);
    EXPECT_EQ(whyNot, Dev("console") + " is the system console");
    // Not the console: the device's own answer (a plain file is no port).
    EXPECT_EQ(OpenPortByName(Dev("ttyS1"), settings, &whyNot), nullptr);
    EXPECT_EQ(whyNot, Dev("ttyS1") + ": not a serial port");

    const std::vector<TOfferedPort> offered = OfferedPorts(settings);
    ASSERT_EQ(offered.size(), 4u);
    const struct {
        const char* name;
        std::string target;
        std::string refusal;
    } expected[] = {
        {"COM1", Dev("serial/by-id-0"), Dev("serial/by-id-0") + " is the system console (console=ttyS0)"},
        {"COM2", "sim", ""},
        {"COM3", Dev("console"), Dev("console") + " is the system console"},
        {"COM4", "/dev/ttyS3", ""}, // the platform's own, no console here
    };
    for (std::size_t i = 0; i < offered.size(); ++i) {
        SCOPED_TRACE(expected[i].name);
        EXPECT_EQ(offered[i].Name, expected[i].name);
        EXPECT_EQ(offered[i].Target, expected[i].target);
        EXPECT_EQ(offered[i].Refusal, expected[i].refusal);
    }
}

} // namespace

// The serial device of an FT232R that libftdi let go comes back a moment
// later: the modem lines wait for it on a clock of the test's own.
TEST(PortNames, TheModemLinesWaitABoundedTimeForASerialDeviceToComeBack)
{
    PtyPair pty;
    ASSERT_FALSE(pty.slavePath.empty());
    const ScratchFolder folder("tarnwick-ttyUSB");
    const std::string node = (folder / "ttyUSB0").string();
    {
        SCOPED_TRACE("back after 700 ms");
        NodeBackLater time(node, pty.slavePath);
        time.BackIn(700);
        std::string whyNot;
        EXPECT_NE(OpenSerialDeviceOnceBack(node, &whyNot), nullptr) << whyNot;
        EXPECT_GE(time.clock.TickCount(), 700u);
        EXPECT_LT(time.clock.TickCount(), 800u);
    }
    {
        SCOPED_TRACE("there at once: no wait");
        NodeBackLater time(node, pty.slavePath);
        EXPECT_NE(OpenSerialDeviceOnceBack(node, nullptr), nullptr);
        EXPECT_TRUE(time.clock.Sleeps().empty());
    }
    std::filesystem::remove(node);
    {
        SCOPED_TRACE("never back");
        NodeBackLater time(node, pty.slavePath);
        std::string whyNot;
        EXPECT_EQ(OpenSerialDeviceOnceBack(node, &whyNot), nullptr);
        EXPECT_EQ(whyNot, node + ": no such device");
        EXPECT_GE(time.clock.TickCount(), kSerialDeviceReturnMs);
        EXPECT_LT(time.clock.TickCount(), kSerialDeviceReturnMs + 100);
    }
    {
        SCOPED_TRACE("another reason: no wait");
        NodeBackLater time(node, pty.slavePath);
        std::string whyNot;
        EXPECT_EQ(OpenSerialDeviceOnceBack("/dev/null", &whyNot), nullptr);
        EXPECT_EQ(whyNot, "/dev/null: not a serial port");
        EXPECT_TRUE(time.clock.Sleeps().empty());
    }
}
