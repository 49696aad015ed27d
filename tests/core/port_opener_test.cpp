#include "communic.h"
#include "platform/serial_device.h"
#include "port_opener.h"
#include "scratch_files.h"
#include "sim/simulated_board.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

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

// The window names its ports COM1..COM4, their targets from the
// environment: a target with no modem lines to clock, under
// TARNWICK_LINES=modem, is not opened, and the reason says why; a target
// that has them still opens.
TEST(PortNames, TheModemLinesAskedForOnAPortWithoutThemAreRefused)
{
    TLoadSettings settings = Naming("COM1", "sim-ft232r:tiny2313");
    settings.PortTargets["COM2"] = "ftdi:A1B2C3";
    settings.PortTargets["COM3"] = "sim:tiny2313";
    settings.ModemLinesOnly = true;
    for (const char* port : {"COM1", "COM2"}) {
        SCOPED_TRACE(port);
        std::string whyNot;
        EXPECT_EQ(OpenPortByName(port, settings, &whyNot), nullptr);
        EXPECT_NE(whyNot.find(PortTarget(port, settings) + " is "), std::string::npos) << whyNot;
        EXPECT_NE(whyNot.find("the modem lines were asked for"), std::string::npos) << whyNot;
    }
    EXPECT_NE(OpenPortByName("COM3", settings), nullptr);
    settings.ModemLinesOnly = false;
    EXPECT_NE(OpenPortByName("COM1", settings), nullptr);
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
    const ScratchFolder folder("tarnwick-sim");
    const std::filesystem::path file = folder / "flash.bin";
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
}

std::string ReadBytes(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A simulated board keeps its flash only in a file of its own: never the
// job's image or output, never a folder, never a file of another size.
// Such a port does not open, and the file keeps every byte.
TEST(PortNames, SimRefusesAFlashFileThatIsNotItsOwn)
{
    namespace fs = std::filesystem;
    const ScratchFolder scratch("tarnwick-sim-refusals");
    const fs::path& dir = scratch.Path();
    fs::create_directories(dir / "folder");
    const std::string image = ":020000000AC034\r\n:00000001FF\r\n";
    std::ofstream(dir / "img.hex", std::ios::binary) << image;
    std::ofstream(dir / "small.bin", std::ios::binary) << std::string(100, '\x12');
    std::ofstream(dir / "large.bin", std::ios::binary) << std::string(4096, '\x12');
    std::ofstream(dir / "exact.bin", std::ios::binary) << std::string(2048, '\x12');
    const struct {
        const char* name;
        std::string flashFile;
        std::string protectedFile;
        const char* reason;
    } cases[] = {
        {"the image", (dir / "img.hex").string(), (dir / "img.hex").string(), "the job's own file"},
        {"the image by another spelling", (dir / "folder" / ".." / "img.hex").string(), (dir / "img.hex").string(),
         "the job's own file"},
        {"a flash-sized image", (dir / "exact.bin").string(), (dir / "exact.bin").string(), "the job's own file"},
        {"an output not there yet", (dir / "new.hex").string(), (dir / "new.hex").string(), "the job's own file"},
        {"a smaller file", (dir / "small.bin").string(), "", "holds 100 bytes, not the chip's 2048"},
        {"a larger file", (dir / "large.bin").string(), "", "holds 4096 bytes, not the chip's 2048"},
        {"a folder", (dir / "folder").string(), "", ""},
        {"a file in a missing folder", (dir / "missing" / "flash.bin").string(), "", "cannot be created"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const bool existed = fs::exists(c.flashFile);
        const std::string before = existed && fs::is_regular_file(c.flashFile) ? ReadBytes(c.flashFile) : "";
        std::string whyNot;
        EXPECT_EQ(OpenPortByName("sim:" + c.flashFile, {}, &whyNot, c.protectedFile), nullptr);
        EXPECT_EQ(whyNot.rfind(c.flashFile + ": ", 0), 0u) << whyNot;
        EXPECT_NE(whyNot.find(c.reason), std::string::npos) << whyNot;
        EXPECT_EQ(fs::exists(c.flashFile), existed);
        if (existed && fs::is_regular_file(c.flashFile)) {
            EXPECT_EQ(ReadBytes(c.flashFile), before);
        }
    }
}

// A board made for one Load is looked at again for the next: once its file
// is the job's own, it no longer opens.
TEST(PortNames, SimLooksAtItsFlashFileAgainAtEveryOpen)
{
    namespace fs = std::filesystem;
    const ScratchFolder folder("tarnwick-sim-again");
    const fs::path file = folder / "flash.bin";
    const std::string target = "sim:" + file.string();
    ASSERT_NE(OpenPortByName(target, {}), nullptr);
    ASSERT_EQ(fs::file_size(file), 2048u);
    std::ofstream(file, std::ios::binary | std::ios::app) << "grown";
    std::string whyNot;
    EXPECT_EQ(OpenPortByName(target, {}, &whyNot), nullptr);
    EXPECT_NE(whyNot.find("holds 2053 bytes"), std::string::npos) << whyNot;
    fs::resize_file(file, 2048);
    EXPECT_EQ(OpenPortByName(target, {}, &whyNot, file.string()), nullptr);
    EXPECT_NE(whyNot.find("the job's own file"), std::string::npos) << whyNot;
    EXPECT_NE(OpenPortByName(target, {}, &whyNot, "elsewhere.hex"), nullptr) << whyNot;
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
