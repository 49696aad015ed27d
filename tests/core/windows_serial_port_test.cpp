// The Windows serial port under Wine, on a COM port that Wine maps to a
// pseudo-terminal (tests/support/pty-com-port.sh makes the link and hands
// its number over as TARNWICK_PTY_COM_PORT). A pseudo-terminal has no
// modem lines: switching and reading them fails there, so these tests
// cover the open, its refusals and the settings, not the lines.
//
// Not testable under Wine: it lets a second opener into a COM port that is
// already open, where Windows refuses it (share mode 0) with
// ERROR_ACCESS_DENIED.

#include "platform/serial_device.h"
#include "platform/windows_serial_port.h"
#include "port_opener.h"
#include "scratch_files.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <windows.h>

namespace {

namespace fs = std::filesystem;
using platform::WindowsSerialPort;

// The COM port mapped to a pseudo-terminal.
int PtyPort()
{
    const char* number = std::getenv("TARNWICK_PTY_COM_PORT");
    return number ? std::atoi(number) : 0;
}

std::string PtyDevice() { return platform::DefaultSerialDevice(PtyPort()); }

// The port's settings as another handle reads them.
DCB SettingsOf(const std::string& device)
{
    DCB settings{};
    settings.DCBlength = sizeof settings;
    const HANDLE handle =
        ::CreateFileA(device.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    EXPECT_NE(handle, INVALID_HANDLE_VALUE) << ::GetLastError();
    EXPECT_TRUE(::GetCommState(handle, &settings)) << ::GetLastError();
    ::CloseHandle(handle);
    return settings;
}

void SetSettings(const std::string& device, DCB settings)
{
    const HANDLE handle =
        ::CreateFileA(device.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(handle, INVALID_HANDLE_VALUE) << ::GetLastError();
    EXPECT_TRUE(::SetCommState(handle, &settings)) << ::GetLastError();
    ::CloseHandle(handle);
}

class WindowsSerialPortTest : public testing::Test {
protected:
    void SetUp() override { ASSERT_GT(PtyPort(), 9) << "run me through tests/support/pty-com-port.sh"; }
};

TEST_F(WindowsSerialPortTest, OpensAComPortAboveNineByItsDeviceName)
{
    std::string whyNot;
    auto port = WindowsSerialPort::Open(PtyDevice(), &whyNot);
    ASSERT_NE(port, nullptr) << whyNot;
    port.reset(); // closing lets the next opener in
    EXPECT_NE(platform::OpenSerialDevice(PtyDevice(), &whyNot), nullptr) << whyNot;
}

TEST_F(WindowsSerialPortTest, RefusalSaysWhyInTheWordsOfLinux)
{
    const ScratchFolder scratch("tarnwick-not-a-port");
    const fs::path folder = scratch / "folder";
    const fs::path file = scratch / "file.txt";
    fs::create_directories(folder);
    std::ofstream(file) << "x";
    const std::string unmapped = platform::DefaultSerialDevice(PtyPort() + 1);
    const std::string bare = "COM" + std::to_string(PtyPort()); // a file name to Windows above COM9
    const struct {
        std::string path;
        const char* reason;
    } cases[] = {
        {unmapped, "no such device"},
        {bare, "no such device"},
        {"C:\\nonexistent\\ttyUSB7", "no such device"},
        {folder.string(), "not a serial port"},
        {file.string(), "not a serial port"},
        {"NUL", "not a serial port"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        std::string whyNot;
        EXPECT_EQ(platform::OpenSerialDevice(c.path, &whyNot), nullptr);
        EXPECT_EQ(whyNot, c.path + ": " + c.reason);
    }
}

TEST_F(WindowsSerialPortTest, HandsTheLinesToTheProgramAndPutsTheSettingsBackAtTheClose)
{
    DCB before = SettingsOf(PtyDevice());
    before.BaudRate = CBR_2400;
    before.StopBits = TWOSTOPBITS;
    before.fOutxCtsFlow = TRUE;
    before.fRtsControl = RTS_CONTROL_HANDSHAKE;
    ASSERT_NO_FATAL_FAILURE(SetSettings(PtyDevice(), before));
    before = SettingsOf(PtyDevice()); // as Wine keeps them on a pseudo-terminal
    ASSERT_TRUE(before.fOutxCtsFlow);

    auto port = WindowsSerialPort::Open(PtyDevice());
    ASSERT_NE(port, nullptr);
    // Wine lets a second handle in, so the settings in force can be read.
    const DCB open = SettingsOf(PtyDevice());
    EXPECT_FALSE(open.fOutxCtsFlow);
    EXPECT_FALSE(open.fOutxDsrFlow);
    EXPECT_EQ(open.fRtsControl, static_cast<DWORD>(RTS_CONTROL_ENABLE));
    EXPECT_EQ(open.fDtrControl, static_cast<DWORD>(DTR_CONTROL_ENABLE));
    EXPECT_EQ(open.BaudRate, before.BaudRate);
    EXPECT_EQ(open.StopBits, before.StopBits);

    port.reset();
    const DCB after = SettingsOf(PtyDevice());
    EXPECT_EQ(after.BaudRate, before.BaudRate);
    EXPECT_EQ(after.StopBits, before.StopBits);
    EXPECT_EQ(after.fOutxCtsFlow, before.fOutxCtsFlow);
    EXPECT_EQ(after.fOutxDsrFlow, before.fOutxDsrFlow);
    EXPECT_EQ(after.fRtsControl, before.fRtsControl);
    EXPECT_EQ(after.fDtrControl, before.fDtrControl);
}

TEST(PortNames, AComPortNamedByTheSettingsOpensIt)
{
    TLoadSettings settings;
    settings.PortTargets["COM4"] = PtyDevice();
    std::string whyNot;
    EXPECT_NE(OpenPortByName("COM4", settings, &whyNot), nullptr) << whyNot;
}

} // namespace
