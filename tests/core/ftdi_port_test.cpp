// The FTDI port through its own libftdi calls, against a libftdi of the
// tests' own (libftdi_double.cpp) that serves a simulated FT232R: a whole
// job named by serial number comes out exact and leaves the chip in its
// serial mode, with the kernel's driver to be attached again; an adapter
// that is not there, cannot be opened or is no FT232R is refused with the
// reason.

#include "answering_front_end.h"
#include "fake_sysfs.h"
#include "hex_record_text.h"
#include "job_clock.h"
#include "job_images.h"
#include "libftdi_double.h"
#include "load_job.h"
#include "node_back_later.h"
#include "platform/ftdi_bitbang_port.h"
#include "platform/manual_time.h"
#include "platform/serial_ports.h"
#include "platform/pin_stream.h"
#include "port_opener.h"
#include "pty_pair.h"
#include "sent_instructions.h"

#include "scratch_files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <unistd.h>
#include <atomic>
#include <optional>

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

// On a cable with RESET on TXD, the port drives D0 of its own stream: the
// board's RESET follows it, and is high again when the port closes.
TEST(FtdiPort, ResetOnTxdIsPinD0OfTheStream)
{
    const JobClock clock;
    SimulatedBoard board(*FindSimulatedChip("tiny2313"));
    board.SetResetWiring(SimulatedBoard::ResetWiring::TxdBreakLow);
    LibftdiDouble device(board);
    const std::string flashText = Records({{0x0000, Counting(48, 5)}});
    const std::vector<std::uint8_t> flash = Image(flashText);
    AnsweringFrontEnd frontEnd;
    TDelayLoop delay;
    TLoadSettings settings;
    settings.Reset = TResetWiring::Txd;

    ASSERT_EQ(TLoadJob(settings, frontEnd, delay).Write("ftdi:A12345", {&flash, "f.hex", nullptr, {}}),
              TJobResult::Verified)
        << frontEnd.LastStatus();
    ExpectFlashHolds(board, flashText);
    EXPECT_TRUE(frontEnd.prompts.empty());
    EXPECT_TRUE(board.Violations().empty());
    // Low, a pulse before the erase, a pulse after it, high at the end.
    ASSERT_EQ(board.ResetEdges().size(), 6u);
    EXPECT_TRUE(board.ResetIsHigh());
    EXPECT_EQ(device.mask, 0x15); // D0 was an output all along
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

// --- Transfers that fail, and waits for an adapter that does not answer ---

bool IsPageWrite(const SimulatedBoard::Instruction& i) { return i.bytes[0] == 0x4C; }
bool IsPageLoad(const SimulatedBoard::Instruction& i) { return i.bytes[0] == 0x40 || i.bytes[0] == 0x48; }

// Four pages of the ATtiny2313's sixteen words, every word named.
std::vector<std::uint8_t> FourPages() { return Image(Records({{0x0000, Counting(128, 3)}})); }

TEST(FtdiPort, ATransferThatFailsInTheMiddleOfAPageEndsTheJobThereAndSaysWhatTheChipHolds)
{
    const JobClock clock;
    SimulatedBoard board(*FindSimulatedChip("tiny2313"));
    LibftdiDouble device(board);
    // The second page's loads are under way: the erase and the first page
    // (Programming Enable, 16 words of two loads, the page write) are in.
    std::size_t beforeSecondPage = 0;
    {
        SimulatedBoard healthy(*FindSimulatedChip("tiny2313"));
        LibftdiDouble probe(healthy);
        AnsweringFrontEnd frontEnd;
        TDelayLoop delay;
        const std::vector<std::uint8_t> image = FourPages();
        ASSERT_EQ(TLoadJob(TLoadSettings{}, frontEnd, delay).LoadImage("ftdi", image, "f.hex"), TJobResult::Verified);
        const auto& sent = healthy.Instructions();
        const auto firstWrite = std::find_if(sent.begin(), sent.end(), IsPageWrite);
        ASSERT_NE(firstWrite, sent.end());
        beforeSecondPage = static_cast<std::size_t>(firstWrite - sent.begin()) + 1;
    }
    LibftdiDouble::current = &device;
    device.failTransferAtInstruction = beforeSecondPage + 12;
    AnsweringFrontEnd frontEnd;
    TDelayLoop delay;
    TLoadJob job(TLoadSettings{}, frontEnd, delay);
    const std::vector<std::uint8_t> image = FourPages();

    EXPECT_EQ(job.LoadImage("ftdi", image, "f.hex"), TJobResult::PortFailed);

    // Nothing reached the chip after the failure: no page write for the
    // page under way, no later load, no verification.
    ASSERT_TRUE(device.instructionsAtFailure.has_value());
    EXPECT_EQ(board.Instructions().size(), *device.instructionsAtFailure);
    EXPECT_EQ(CountSent(board, IsPageWrite), 1u);
    EXPECT_TRUE(IsPageLoad(board.Instructions().back()));
    EXPECT_EQ(std::count(frontEnd.statuses.begin(), frontEnd.statuses.end(), "Verifying..."), 0);
    // What failed, and what the chip holds: erased and partly written.
    ASSERT_EQ(frontEnd.warnings.size(), 1u);
    EXPECT_EQ(frontEnd.warnings[0].rfind("The USB transfer to the FT232R failed: the write: ", 0), 0u)
        << frontEnd.warnings[0];
    EXPECT_NE(frontEnd.warnings[0].find("Nothing was sent to the chip after it."), std::string::npos);
    EXPECT_EQ(job.ChipState(), TChipState::PartlyWritten);
    EXPECT_EQ(job.PortFailure().rfind("The USB transfer to the FT232R failed", 0), 0u);
    // The port was put back all the same.
    EXPECT_FALSE(device.open);
    EXPECT_EQ(device.adapter.CurrentMode(), SimulatedFt232r::Mode::Serial);
}

// An adapter whose samples never come back: the wait ends at its bound
// with the job failed, or sooner at a stop, which stays a stop.
TEST(FtdiPort, AReadThatIsNeverAnsweredEndsAtItsBoundOrAtAStop)
{
    for (const bool stopped : {false, true}) {
        SCOPED_TRACE(stopped ? "a stop asked during the wait" : "no stop");
        const JobClock clock;
        SimulatedBoard board(*FindSimulatedChip("tiny2313"));
        LibftdiDouble device(board);
        std::atomic<bool> stop{false};
        AnsweringFrontEnd frontEnd;
        // The first instruction after the jumper prompts never comes back.
        frontEnd.duringPrompt = [&](const std::string& prompt) {
            if (prompt == load_text::kProgJumper) device.samplesNeverCome = true;
        };
        // The wait is timed from its first look for events: the calibration
        // before it reads the test's clock as often as the machine allows.
        std::uint64_t firstWaitNs = 0;
        device.whileWaiting = [&] {
            if (device.eventWaits == 1) firstWaitNs = platform::MonotonicNs();
            if (stopped && device.eventWaits == 5) stop = true;
        };
        TDelayLoop delay;
        TLoadJob job(TLoadSettings{}, frontEnd, delay);
        job.SetStopFlag(&stop);
        const std::vector<std::uint8_t> image = FourPages();

        const TJobResult result = job.LoadImage("ftdi", image, "f.hex");

        EXPECT_EQ(std::count(device.calls.begin(), device.calls.end(), "cancel"), 1);
        // Programming Enable went out; its answer never came, and nothing
        // followed it.
        EXPECT_EQ(board.Instructions().size(), 1u);
        EXPECT_EQ(job.ChipState(), TChipState::Untouched);
        if (stopped) {
            EXPECT_EQ(result, TJobResult::Stopped);
            EXPECT_LE(device.eventWaits, 6u);
            EXPECT_TRUE(frontEnd.warnings.empty());
        } else {
            EXPECT_EQ(result, TJobResult::PortFailed);
            // A second and the bytes' own time, looked at in 10 ms slices.
            const std::uint64_t waitedNs = platform::MonotonicNs() - firstWaitNs;
            EXPECT_GE(waitedNs, 1000000000u);
            EXPECT_LT(waitedNs, 2000000000u);
            ASSERT_EQ(frontEnd.warnings.size(), 1u);
            const std::string said = "The USB transfer to the FT232R failed: the samples: nothing came within ";
            EXPECT_EQ(frontEnd.warnings[0].rfind(said, 0), 0u)
                << frontEnd.warnings[0];
        }
        EXPECT_FALSE(device.open);
    }
}

// A write that cannot be submitted once its read was: the read is
// cancelled at once, not waited for. The line trace hands on what failed.
TEST(FtdiPort, AWriteThatCannotBeSubmittedCancelsItsReadAndFailsTheJob)
{
    const ScratchFolder folder("tarnwick-ftdi-trace");
    const std::string trace = (folder / "trace.vcd").string();
    for (const bool traced : {false, true}) {
        SCOPED_TRACE(traced ? "with a line trace" : "without a trace");
        const JobClock clock;
        SimulatedBoard board(*FindSimulatedChip("tiny2313"));
        LibftdiDouble device(board);
        AnsweringFrontEnd frontEnd;
        frontEnd.duringPrompt = [&](const std::string& prompt) {
            if (prompt == load_text::kProgJumper) device.writeSubmitFails = true;
        };
        TLoadSettings settings;
        if (traced) settings.TracePath = trace;
        TDelayLoop delay;
        TLoadJob job(settings, frontEnd, delay);
        const std::vector<std::uint8_t> image = FourPages();

        EXPECT_EQ(job.LoadImage("ftdi", image, "f.hex"), TJobResult::PortFailed);
        EXPECT_EQ(std::count(device.calls.begin(), device.calls.end(), "cancel"), 1);
        EXPECT_EQ(device.eventWaits, 0u);
        EXPECT_TRUE(board.Instructions().empty());
        ASSERT_EQ(frontEnd.warnings.size(), 1u);
        EXPECT_EQ(frontEnd.warnings[0],
                  "The USB transfer to the FT232R failed: the write could not be submitted after the read was. "
                  "Nothing was sent to the chip after it.");
        EXPECT_EQ(job.ChipState(), TChipState::Untouched);
    }
    std::filesystem::remove(trace);
}

// --- Back to the modem lines ---

// An FT232R at /dev/ttyUSBn that cannot be put into its bit-bang mode:
// the modem lines take over once its serial device is back, instead of
// finding it gone.
TEST(FtdiPort, TheModemLinesWaitForTheSerialDeviceOfAnFt232rLetGo)
{
    PtyPair terminal;
    ASSERT_FALSE(terminal.slavePath.empty());
    FakeSysfs sysfs;
    sysfs.Plug({"0403", "6001", "0600", "3", "17", "00"}, std::filesystem::path(terminal.slavePath).filename());
    sysfs.NodeIs(terminal.slavePath);
    platform::SetSerialPortSource(sysfs.SysRoot());
    NodeBackLater time(sysfs.Node(), terminal.slavePath);
    SimulatedBoard board;
    LibftdiDouble device(board);
    const auto busy = board.Connect(); // the adapter's mode cannot be set
    device.onClose = [&] {
        std::filesystem::remove(sysfs.Node());
        time.BackIn(300);
    };
    std::string whyNot;
    std::string note;

    const auto port = OpenPortByName(sysfs.Node(), {}, &whyNot, std::string(), &note);

    ASSERT_NE(port, nullptr) << whyNot;
    EXPECT_EQ(port->Stream(), nullptr);
    EXPECT_EQ(note, "FT232R: USB bus 3 device 17: synchronous bit-bang: board in use; the modem lines, one call at a time");
    EXPECT_GE(time.clock.TickCount(), 300u);
    EXPECT_LT(time.clock.TickCount(), 400u);
    platform::SetSerialPortSource({});
}
