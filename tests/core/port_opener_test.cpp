#include "communic.h"
#include "platform/serial_device.h"
#include "port_opener.h"
#include "scoped_env.h"
#include "sim/simulated_board.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace {

// Names the device behind COMn for the life of the object.
struct PortOverride : ScopedEnv {
    PortOverride(const std::string& port, const std::string& target) : ScopedEnv("TARNWICK_" + port, target) {}
};

TEST(PortNames, MapToTheirDeviceOrTheOverride)
{
    const ScopedEnv unset1("TARNWICK_COM1", std::nullopt);
    const ScopedEnv unset4("TARNWICK_COM4", std::nullopt);
    EXPECT_EQ(PortTarget("COM1"), platform::DefaultSerialDevice(1));
    EXPECT_EQ(PortTarget("COM4"), platform::DefaultSerialDevice(4));
    PortOverride usb("COM2", "/dev/ttyUSB0");
    EXPECT_EQ(PortTarget("COM2"), "/dev/ttyUSB0");
    for (const char* bad : {"", "COM0", "COM5", "com1", "COM10", "/dev/ttyS0", "COM"}) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(PortTarget(bad), "");
        EXPECT_EQ(OpenPortByName(bad), nullptr);
    }
}

TEST(PortNames, RefusalSaysWhy)
{
    PortOverride missing("COM3", "/nonexistent/ttyUSB7");
    PortOverride sim("COM2", "sim");
    const auto held = OpenPortByName("COM2");
    ASSERT_NE(held, nullptr);
    const struct {
        const char* port;
        std::string reason;
    } cases[] = {
        {"COM3", "/nonexistent/ttyUSB7: no such device"},
        {"COM2", "sim: in use by another program"},
        {"COM5", "not one of COM1 to COM4"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.port);
        std::string whyNot;
        EXPECT_EQ(OpenPortByName(c.port, &whyNot), nullptr);
        EXPECT_EQ(whyNot, c.reason);
    }
}

TEST(PortNames, SimKeepsOneBoardWhoseFlashOutlivesThePort)
{
    PortOverride override("COM3", "sim");
    TDelayLoop delay;
    delay.Calibrated = 1;
    {
        auto port = OpenPortByName("COM3");
        ASSERT_NE(port, nullptr);
        EXPECT_EQ(OpenPortByName("COM3"), nullptr); // one connection at a time
        TProgrammerLink link{port.get(), &delay};
        ASSERT_EQ(EnableAndErase(&link), 0x53); // JP2 already stands in PROG
        ASSERT_TRUE(WriteProgramWord(&link, 1, 0x1122));
    }
    auto port = OpenPortByName("COM3");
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
    PortOverride override("COM2", "sim:" + file.string());
    TDelayLoop delay;
    delay.Calibrated = 1;
    {
        auto port = OpenPortByName("COM2");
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
    auto port = OpenPortByName("COM2");
    EXPECT_TRUE(board.IsConnected());
    EXPECT_EQ(OpenPortByName("COM1"), nullptr);
    port.reset();
    SetPortOpener({});
    EXPECT_FALSE(board.IsConnected());
}

} // namespace
