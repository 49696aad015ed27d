// The FTDI port through its own libftdi calls, against a libftdi of the
// tests' own (libftdi_double.cpp) that serves a simulated FT232R: a whole
// job named by serial number comes out exact and leaves the chip in its
// serial mode, with the kernel's driver to be attached again; an adapter
// that is not there, cannot be opened or is no FT232R is refused with the
// reason.

#include "answering_front_end.h"
#include "hex_record_text.h"
#include "job_clock.h"
#include "job_images.h"
#include "libftdi_double.h"
#include "load_job.h"
#include "platform/ftdi_bitbang_port.h"
#include "platform/pin_stream.h"
#include "port_opener.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

std::vector<std::uint8_t> Image(const std::string& text) { return {text.begin(), text.end()}; }

TEST(FtdiPort, AJobNamedBySerialNumberIsExactAndLeavesTheChipInItsSerialMode)
{
    const JobClock clock;
    SimulatedBoard board(*FindSimulatedChip("tiny2313"));
    LibftdiDouble device(board);
    const std::string flashText = Records({{0x0000, Counting(48, 5)}, {0x0100, Counting(16, 9)}});
    const std::string eepromText = hextest::Record(0x00, 0x0010, {0x12, 0x34}) + "\r\n" + kEnd;
    const std::vector<std::uint8_t> flash = Image(flashText);
    const std::vector<std::uint8_t> eeprom = Image(eepromText);
    AnsweringFrontEnd frontEnd;
    TDelayLoop delay;

    ASSERT_EQ(TLoadJob(TLoadSettings{}, frontEnd, delay).Write("ftdi:A12345", {&flash, "f.hex", &eeprom, "e.eep"}),
              TJobResult::Verified)
        << frontEnd.LastStatus();
    ExpectFlashHolds(board, flashText);
    EXPECT_EQ(board.Eeprom()[0x11], 0x34);
    EXPECT_TRUE(board.Violations().empty());
    EXPECT_EQ(frontEnd.statuses.front(), "FT232R, synchronous bit-bang");

    // RTS, DTR and TXD driven; the samples back within 1 ms; the serial
    // driver to be attached again at the close.
    EXPECT_EQ(device.mask, 0x15);
    EXPECT_EQ(device.latencyMs, 1);
    EXPECT_EQ(device.detachMode, AUTO_DETACH_REATACH_SIO_MODULE);
    ASSERT_GE(device.calls.size(), 4u);
    EXPECT_EQ(device.calls[0], "open");
    EXPECT_EQ(device.calls[1], "synchronous bit-bang");
    EXPECT_EQ(std::count(device.calls.begin(), device.calls.end(), "stalled"), 0);
    EXPECT_EQ(device.calls[device.calls.size() - 2], "serial");
    EXPECT_EQ(device.calls.back(), "close");
    EXPECT_FALSE(device.open);
    EXPECT_EQ(device.adapter.CurrentMode(), SimulatedFt232r::Mode::Serial);
}

// Through libftdi's calls, the byte clock of an adapter of 1, 16 or 64
// bytes a second per unit of rate is found at the open, and every clock
// level then lasts the hold asked for, less than twice it.
TEST(FtdiPort, TheByteClockIsMeasuredAndEveryLevelLastsTheHoldWithinTwice)
{
    for (const unsigned bytesPerUnit : {1u, 16u, 64u}) {
        SCOPED_TRACE(bytesPerUnit);
        const JobClock clock;
        SimulatedBoard board(*FindSimulatedChip("tiny2313"));
        LibftdiDouble device(board, {1000000, 4096, bytesPerUnit});
        std::unique_ptr<platform::SerialPort> port = OpenPortByName("ftdi", {});
        ASSERT_NE(port, nullptr);
        EXPECT_TRUE(port->Stream()->ByteClock().Measured);
        EXPECT_EQ(port->Stream()->ByteClock().BytesPerUnit, bytesPerUnit);
        TDelayLoop delay;
        delay.Calibrated = 1;
        delay.LoopsPerSecond = 0;
        TProgrammerLink link{port.get(), &delay};
        ASSERT_TRUE(EnableProgramming(&link));
        for (const std::uint32_t holdNs : {2000u, 50000u}) {
            SCOPED_TRACE(holdNs);
            link.PhaseNs = holdNs;
            device.adapter.ForgetClockLevels();
            EXPECT_EQ(ReadSignature(&link)[0], 0x1E);
            EXPECT_GE(device.adapter.ShortestClockLevelNs(), holdNs);
            EXPECT_LT(device.adapter.ShortestClockLevelNs(), 2 * holdNs);
        }
        port.reset();
        EXPECT_FALSE(device.inBitBang);
    }
}

TEST(FtdiPort, AnAdapterThatCannotBeUsedIsRefusedWithTheReason)
{
    const struct {
        const char* what;
        const char* serial;
        bool permissionDenied;
        ftdi_chip_type type;
        const char* reason;
    } cases[] = {
        {"another serial number", "B99999", false, TYPE_R, "ftdi:B99999: device not found"},
        {"no access", "A12345", true, TYPE_R,
         "ftdi:A12345: usb_open() failed (without the package's udev rule its USB device may be root's alone)"},
        {"an FT232BM", "A12345", false, TYPE_BM, "ftdi:A12345: not an FT232R: its lines stay on the modem-line path"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SimulatedBoard board;
        LibftdiDouble device(board);
        device.permissionDenied = c.permissionDenied;
        device.type = c.type;
        std::string whyNot;
        EXPECT_EQ(OpenPortByName(std::string("ftdi:") + c.serial, {}, &whyNot), nullptr);
        EXPECT_EQ(whyNot, c.reason);
        EXPECT_FALSE(device.inBitBang);
        EXPECT_FALSE(device.open);
        EXPECT_FALSE(board.IsConnected());
    }
}

} // namespace
