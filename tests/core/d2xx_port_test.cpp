// The D2XX port through its own calls, against an ftd2xx.dll of the tests'
// own beside this program (d2xx_double.h) that serves a simulated FT232R:
// found behind its COM port, by serial number and as the first FT232R; a
// whole job exact with short reads; the chip back in its serial mode and
// the device closed on every way out (the end, a failed transfer, a failed
// start, a stop, the process's exit); and the program without the library.

#include "answering_front_end.h"
#include "d2xx_double.h"
#include "hex_record_text.h"
#include "job_clock.h"
#include "job_images.h"
#include "line_choice.h"
#include "load_job.h"
#include "platform/d2xx_library.h"
#include "platform/pin_stream.h"
#include "platform/serial_ports.h"
#include "port_opener.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <vector>

namespace {

std::vector<std::uint8_t> Image(const std::string& text) { return {text.begin(), text.end()}; }

// The chip back in its serial mode, then the device closed, nothing open.
void ExpectPutBack(const D2xxDouble& device)
{
    ASSERT_GE(device.calls.size(), 2u);
    EXPECT_EQ(device.calls[device.calls.size() - 2], "serial");
    EXPECT_EQ(device.calls.back(), "close");
    EXPECT_EQ(device.openHandles, 0);
    EXPECT_FALSE(device.inBitBang);
    EXPECT_EQ(device.adapter.CurrentMode(), SimulatedFt232r::Mode::Serial);
}

TEST(D2xxPort, TheFt232rIsFoundBehindItsComPortByItsSerialAndAsTheFirst)
{
    const JobClock clock;
    SimulatedBoard board;
    D2xxDouble device(board);
    device.devices = {{"B00001", 0 /* FT232BM */, 4, false}, {"A12345", platform::kFtDevice232R, 5, false}};

    const TLineChoice com5 = ChooseLines("\\\\.\\COM5");
    EXPECT_TRUE(com5.BitBang);
    EXPECT_EQ(com5.Where.Serial, "A12345");
    EXPECT_EQ(device.openHandles, 0) << "each device looked at is closed again";
    for (const char* other : {"\\\\.\\COM4", "COM6", "/dev/ttyUSB0"}) {
        SCOPED_TRACE(other);
        EXPECT_FALSE(ChooseLines(other).BitBang);
    }

    // COM5 as the operator names it; the prefix's COM ports reach no
    // device, should the port fall back to its modem lines.
    for (const char* name : {"COM5", "ftdi", "ftdi:A12345"}) {
        SCOPED_TRACE(name);
        device.calls.clear();
        std::string whyNot;
        std::unique_ptr<platform::SerialPort> port = OpenPortByName(name, {}, &whyNot);
        ASSERT_NE(port, nullptr) << whyNot;
        ASSERT_NE(port->Stream(), nullptr);
        EXPECT_EQ(std::count(device.calls.begin(), device.calls.end(), "synchronous bit-bang"), 1);
        EXPECT_EQ(port->Stream()->Description(), "FT232R, synchronous bit-bang");
        EXPECT_TRUE(port->Stream()->ByteClock().Measured);
        port.reset();
        ExpectPutBack(device);
    }
}

TEST(D2xxPort, AnAdapterThatCannotBeUsedIsRefusedWithTheReason)
{
    const struct {
        const char* what;
        const char* name;
        DWORD type;
        bool openElsewhere;
        const char* reason;
    } cases[] = {
        {"another serial number", "ftdi:B99999", platform::kFtDevice232R, false, "ftdi:B99999: device not found"},
        {"held by another program", "ftdi:A12345", platform::kFtDevice232R, true, "ftdi:A12345: in use by another program"},
        {"the only FT232R held", "ftdi", platform::kFtDevice232R, true, "ftdi: in use by another program"},
        {"an FT232BM", "ftdi:A12345", 0, false, "ftdi:A12345: not an FT232R: its lines stay on the modem-line path"},
        {"no FT232R at all", "ftdi", 0, false, "ftdi: device not found"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SimulatedBoard board;
        D2xxDouble device(board);
        device.devices = {{"A12345", c.type, 5, c.openElsewhere}};
        std::string whyNot;
        EXPECT_EQ(OpenPortByName(c.name, {}, &whyNot), nullptr);
        EXPECT_EQ(whyNot, c.reason);
        EXPECT_EQ(device.openHandles, 0);
        EXPECT_FALSE(board.IsConnected());
    }
}

TEST(D2xxPort, AJobWithShortReadsIsExactAndLeavesTheChipInItsSerialMode)
{
    const JobClock clock;
    SimulatedBoard board(*FindSimulatedChip("tiny2313"));
    D2xxDouble device(board, {1000000, 4096, 16});
    device.readPiece = 61;
    const std::string flashText = Records({{0x0000, Counting(48, 5)}, {0x0100, Counting(16, 9)}});
    const std::vector<std::uint8_t> flash = Image(flashText);
    AnsweringFrontEnd frontEnd;
    TDelayLoop delay;

    ASSERT_EQ(TLoadJob(TLoadSettings{}, frontEnd, delay).Write("ftdi:A12345", {&flash, "f.hex", nullptr, ""}),
              TJobResult::Verified)
        << frontEnd.LastStatus();
    ExpectFlashHolds(board, flashText);
    EXPECT_TRUE(board.Violations().empty());
    EXPECT_EQ(frontEnd.statuses.front(), "FT232R, synchronous bit-bang");
    // RTS, DTR and TXD driven; the samples back within 1 ms.
    EXPECT_EQ(device.mask, 0x15);
    EXPECT_EQ(device.latencyMs, 1);
    ExpectPutBack(device);
}

// On a cable with RESET on TXD, the port drives D0 of its own stream: the
// board's RESET follows it, and is high again when the port closes.
TEST(D2xxPort, ResetOnTxdIsPinD0OfTheStream)
{
    const JobClock clock;
    SimulatedBoard board(*FindSimulatedChip("tiny2313"));
    board.SetResetWiring(SimulatedBoard::ResetWiring::TxdBreakLow);
    D2xxDouble device(board, {1000000, 4096, 16});
    const std::string flashText = Records({{0x0000, Counting(48, 5)}});
    const std::vector<std::uint8_t> flash = Image(flashText);
    AnsweringFrontEnd frontEnd;
    TDelayLoop delay;
    TLoadSettings settings;
    settings.Reset = TResetWiring::Txd;

    ASSERT_EQ(TLoadJob(settings, frontEnd, delay).Write("ftdi:A12345", {&flash, "f.hex", nullptr, ""}),
              TJobResult::Verified)
        << frontEnd.LastStatus();
    ExpectFlashHolds(board, flashText);
    EXPECT_TRUE(frontEnd.prompts.empty());
    // Low, a pulse before the erase, a pulse after it, high at the end.
    EXPECT_EQ(board.ResetEdges().size(), 6u);
    EXPECT_TRUE(board.ResetIsHigh());
    ExpectPutBack(device);
}

TEST(D2xxPort, AFailedTransferOrStartOrAStopLeavesTheChipInItsSerialMode)
{
    const JobClock clock;
    SimulatedBoard board(*FindSimulatedChip("tiny2313"));
    D2xxDouble device(board);
    {
        std::unique_ptr<platform::SerialPort> port = OpenPortByName("ftdi", {});
        ASSERT_NE(port, nullptr);
        device.failWritesFrom = device.writes + 1;
        bool cts = false;
        EXPECT_FALSE(port->SetRts(false));
        EXPECT_FALSE(port->ReadCts(cts));
    }
    ExpectPutBack(device);

    device.writes = 0;
    device.failWritesFrom = 1;
    std::string whyNot;
    EXPECT_EQ(OpenPortByName("ftdi", {}, &whyNot), nullptr);
    EXPECT_EQ(whyNot, "ftdi: the first levels could not be set");
    ExpectPutBack(device);

    device.failWritesFrom = 0;
    const std::vector<std::uint8_t> flash = Image(Records({{0x0000, Counting(32, 1)}}));
    AnsweringFrontEnd frontEnd;
    TDelayLoop delay;
    TLoadJob job(TLoadSettings{}, frontEnd, delay);
    const std::atomic<bool> stop{true};
    job.SetStopFlag(&stop);
    EXPECT_EQ(job.Write("ftdi", {&flash, "f.hex", nullptr, ""}), TJobResult::Stopped);
    ExpectPutBack(device);
}

// A process that ends with the port open (exit() from anywhere) still puts
// the chip back: what the double saw is printed at the exit, after the
// port's own handler ran.
TEST(D2xxPortDeathTest, AnExitOrAnUncaughtExceptionWithThePortOpenLeavesTheChipInItsSerialMode)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            static SimulatedBoard board;
            static D2xxDouble device(board);
            std::atexit([] {
                std::string seen;
                for (const std::string& call : D2xxDouble::current->calls) seen += call + ";";
                std::fprintf(stderr, "%s\n", seen.c_str());
            });
            // Never closed by the program: only the exit can put it back.
            platform::SerialPort* port = OpenPortByName("ftdi", {}).release();
            std::exit(port ? 0 : 1);
        },
        testing::ExitedWithCode(0), "synchronous bit-bang;.*serial;close;");
    EXPECT_DEATH(
        {
            static SimulatedBoard board;
            static D2xxDouble device(board);
            // In force before the open: the port's own handler runs first.
            std::set_terminate([] {
                std::string seen;
                for (const std::string& call : D2xxDouble::current->calls) seen += call + ";";
                std::fprintf(stderr, "%s\n", seen.c_str());
                std::abort();
            });
            static_cast<void>(OpenPortByName("ftdi", {}).release());
            // An exception out of a function that lets none out.
            [&]() noexcept { static_cast<void>(std::vector<int>{}.at(0)); }();
        },
        "synchronous bit-bang;.*serial;close;");
}

// A serial ports map of the test's own, in the shape of SERIALCOMM.
TEST(D2xxPort, ThePortListNamesTheFt232rsPort)
{
    SimulatedBoard board;
    D2xxDouble device(board);
    const std::wstring path = L"Software\\Tarnwick D2XX tests\\SERIALCOMM-" + std::to_wstring(GetCurrentProcessId());
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    for (const wchar_t* port : {L"COM5", L"COM7"})
        RegSetValueExW(key, port, 0, REG_SZ, reinterpret_cast<const BYTE*>(port),
                       static_cast<DWORD>((wcslen(port) + 1) * sizeof(wchar_t)));
    const std::vector<platform::SerialPortInfo> ports =
        platform::ListSerialPortsAt("HKCU\\" + std::string(path.begin(), path.end()));
    RegCloseKey(key);
    RegDeleteTreeW(HKEY_CURRENT_USER, path.c_str());
    ASSERT_EQ(ports.size(), 2u);
    EXPECT_EQ(ports[0].Name, "COM5");
    EXPECT_EQ(ports[0].Description.rfind("FT232R", 0), 0u) << ports[0].Description;
    EXPECT_EQ(ports[1].Description.find("FT232R"), std::string::npos) << ports[1].Description;
    EXPECT_EQ(device.openHandles, 0);
}

TEST(D2xxPort, WithoutTheLibraryTheModemLinesAreUsedAndWhatToInstallIsSaidOnce)
{
    SimulatedBoard board;
    D2xxDouble device(board);
    platform::SetD2xxLibraryName(L"ftd2xx-not-installed.dll");
    const TLineChoice first = ChooseLines("\\\\.\\COM5");
    EXPECT_FALSE(first.BitBang);
    EXPECT_NE(first.Note.find("FTDI's driver package"), std::string::npos) << first.Note;
    EXPECT_EQ(ChooseLines("\\\\.\\COM5").Note, "");
    std::string whyNot;
    EXPECT_EQ(OpenPortByName("ftdi", {}, &whyNot), nullptr);
    EXPECT_EQ(whyNot.rfind("ftdi: ftd2xx.dll is not installed", 0), 0u) << whyNot;
    platform::SetD2xxLibraryName({});
    EXPECT_TRUE(device.calls.empty());
}

} // namespace
