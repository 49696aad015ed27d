#include "communic.h"
#include "platform/serial_device.h"
#include "port_opener.h"
#include "sim/simulated_board.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace {

// Settings in which COMn stands for `target`.
TLoadSettings Naming(const std::string& port, const std::string& target)
{
    TLoadSettings settings;
    settings.PortTargets[port] = target;
    return settings;
}

TEST(PortNames, MapToTheirDeviceOrWhatTheSettingsName)
{
    const TLoadSettings usb = Naming("COM2", "/dev/ttyUSB0");
    EXPECT_EQ(PortTarget("COM1", usb), platform::DefaultSerialDevice(1));
    EXPECT_EQ(PortTarget("COM4", usb), platform::DefaultSerialDevice(4));
    // Past COM4 the settings name nothing: the platform's own port.
    EXPECT_EQ(PortTarget("COM12", usb), platform::DefaultSerialDevice(12));
    EXPECT_EQ(PortTarget("COM2", usb), "/dev/ttyUSB0");
    EXPECT_EQ(PortLabel("COM2", usb), "COM2 (/dev/ttyUSB0)");
    // Any other name stands for itself: a device path or a simulated board.
    for (const char* other : {"COM0", "COM256", "COMX", "com1", "/dev/ttyUSB3", "sim", "sim:flash.bin"}) {
        SCOPED_TRACE(other);
        EXPECT_EQ(PortTarget(other, usb), other);
        EXPECT_EQ(PortLabel(other, usb), other);
    }
    EXPECT_EQ(PortTarget("COM2", Naming("COM2", "")), platform::DefaultSerialDevice(2)); // empty names nothing
}

TEST(PortNames, RefusalSaysWhy)
{
    TLoadSettings settings = Naming("COM3", "/nonexistent/ttyUSB7");
    settings.PortTargets["COM2"] = "sim";
    const auto held = OpenPortByName("COM2", settings);
    ASSERT_NE(held, nullptr);
    const struct {
        const char* port;
        std::string reason;
    } cases[] = {
        {"COM3", "/nonexistent/ttyUSB7: no such device"},
        {"COM2", "sim: in use by another program"},
        {"", "no port named"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.port);
        std::string whyNot;
        EXPECT_EQ(OpenPortByName(c.port, settings, &whyNot), nullptr);
        EXPECT_EQ(whyNot, c.reason);
    }
}

TEST(PortNames, SimKeepsOneBoardWhoseFlashOutlivesThePort)
{
    const TLoadSettings settings = Naming("COM3", "sim");
    TDelayLoop delay;
    delay.Calibrated = 1;
    {
        auto port = OpenPortByName("COM3", settings);
        ASSERT_NE(port, nullptr);
        EXPECT_EQ(OpenPortByName("COM3", settings), nullptr); // one connection at a time
        TProgrammerLink link{port.get(), &delay};
        ASSERT_EQ(EnableAndErase(&link), 0x53); // JP2 already stands in PROG
        ASSERT_TRUE(WriteProgramWord(&link, 1, 0x1122));
    }
    auto port = OpenPortByName("COM3", settings);
    ASSERT_NE(port, nullptr);
    TProgrammerLink link{port.get(), &delay};
    ASSERT_TRUE(EnableProgramming(&link));
    std::uint16_t value = 0;
    ASSERT_TRUE(ReadProgramWord(&link, 1, value));
    EXPECT_EQ(value, 0x1122);
}

TEST(PortNames, SimWithAFileKeepsTheFlashThere)
{
    const std::filesystem::path file =
        std::filesystem::temp_directory_path() / ("tarnwick-sim-" + std::to_string(::getpid()));
    std::filesystem::remove(file);
    const TLoadSettings settings = Naming("COM2", "sim:" + file.string());
    TDelayLoop delay;
    delay.Calibrated = 1;
    {
        auto port = OpenPortByName("COM2", settings);
        ASSERT_NE(port, nullptr);
        TProgrammerLink link{port.get(), &delay};
        ASSERT_EQ(EnableAndErase(&link), 0x53);
        ASSERT_TRUE(WriteProgramWord(&link, 0, 0x0C94));
    }
    std::ifstream in(file, std::ios::binary);
    char bytes[2] = {};
    in.read(bytes, 2);
    in.close(); // Windows removes no file that is open
    EXPECT_EQ(std::filesystem::file_size(file), 2048u);
    EXPECT_EQ(static_cast<unsigned char>(bytes[0]), 0x0C);
    EXPECT_EQ(static_cast<unsigned char>(bytes[1]), 0x94);
    std::filesystem::remove(file);
}

TEST(PortNames, ATestCanHandOutItsOwnBoard)
{
    SimulatedBoard board;
    SetPortOpener([&](const std::string& name, std::string*) {
        return name == "COM2" ? board.Connect() : nullptr;
    });
    auto port = OpenPortByName("COM2", {});
    EXPECT_TRUE(board.IsConnected());
    EXPECT_EQ(OpenPortByName("COM1", {}), nullptr);
    port.reset();
    SetPortOpener({});
    EXPECT_FALSE(board.IsConnected());
}

} // namespace
