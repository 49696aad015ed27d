// An Arduino-sized ATmega328P image with its EEPROM over USB: through a
// simulated FT232R in synchronous bit-bang mode, in real time, once behind
// the program's own FTDI port and its libftdi calls (served by the tests'
// libftdi double) with a chip on a 1 MHz clock; and through
// a simulated adapter whose every modem-line call takes 1 ms, as a USB
// round trip does, on a virtual clock (in real time that takes hours). For
// each: the time, the waits the serial programming protocol itself needs
// at that hold, the shortest clock phase of the writing and verification,
// and whether flash and EEPROM came out exact.

#include "benchmarks.h"
#include "clock_phases.h"
#include "stats.h"

#include "answering_front_end.h"
#include "bitbang_stream.h"
#include "hex_decode.h"
#include "job_clock.h"
#include "load_estimate.h"
#include "libftdi_double.h"
#include "load_job.h"
#include "platform/ftdi_bitbang_port.h"
#include "platform/pin_stream.h"
#include "platform/time_source.h"
#include "port_opener.h"
#include "sim/simulated_board.h"
#include "sim/simulated_ft232r.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

constexpr std::uint32_t kDefaultHoldNs = 100000;
// A chip on its factory 1 MHz clock sees no clock level shorter than two
// of its cycles.
// The ATmega328P's factory low fuse (8 MHz RC divided by 8), and one that
// clocks it from a crystal of 8 MHz or more: the board's 16 MHz.
constexpr std::uint8_t kFactoryLowFuse = 0x62;
constexpr std::uint8_t kCrystalLowFuse = 0xFF;
constexpr std::uint64_t kBoardCrystalHz = 16000000;
const std::string kVerifyOk = "Verify ok, programming successfull!";

std::vector<std::uint8_t> Fixture(const char* name)
{
    std::ifstream in(std::string(TARNWICK_FIXTURES_DIR) + "/" + name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A port in front of an adapter's stream that writes down when the clock
// line changed: each byte at its own time.
class StreamClockEdges final : public platform::SerialPort, public platform::PinStream {
public:
    StreamClockEdges(std::unique_ptr<platform::SerialPort> inner, std::vector<std::uint64_t>& edges)
        : inner_(std::move(inner)), stream_(*inner_->Stream()), edges_(edges)
    {
    }
    bool SetRts(bool asserted) override { return inner_->SetRts(asserted); }
    bool SetDtr(bool asserted) override { return inner_->SetDtr(asserted); }
    bool ReadCts(bool& asserted) override { return inner_->ReadCts(asserted); }
    platform::PinStream* Stream() override { return this; }
    std::string Description() const override { return stream_.Description(); }
    std::uint64_t SetShortestByte(std::uint64_t ns) override { return stream_.SetShortestByte(ns); }
    std::uint64_t BytePeriodNs() const override { return stream_.BytePeriodNs(); }
    std::size_t TransferLimit() const override { return stream_.TransferLimit(); }
    std::uint8_t Pins() const override { return stream_.Pins(); }
    platform::TByteClockReading ByteClock() const override { return stream_.ByteClock(); }
    bool Transfer(const std::uint8_t* out, std::uint8_t* sampled, std::size_t count, std::uint64_t* firstByteNs) override
    {
        std::uint64_t first = 0;
        const std::uint8_t before = stream_.Pins();
        const bool done = stream_.Transfer(out, sampled, count, &first);
        if (firstByteNs) *firstByteNs = first;
        std::uint8_t clock = before & kClockPin;
        for (std::size_t i = 0; i < count; ++i)
            if ((out[i] & kClockPin) != clock) {
                clock = out[i] & kClockPin;
                edges_.push_back(first + i * stream_.BytePeriodNs());
            }
        return done;
    }

private:
    static constexpr std::uint8_t kClockPin = 0x04; // RTS, D2
    std::unique_ptr<platform::SerialPort> inner_;
    platform::PinStream& stream_;
    std::vector<std::uint64_t>& edges_;
};

// Every byte the HEX text names holds its value, every other one 0xFF.
bool Exact(const std::vector<std::uint8_t>& memory, const std::vector<std::uint8_t>& hex)
{
    const auto named = hextest::DecodeWellFormed(std::string(hex.begin(), hex.end())).bytes;
    for (std::size_t address = 0; address < memory.size(); ++address) {
        const auto it = named.find(static_cast<std::uint32_t>(address));
        if (memory[address] != (it == named.end() ? 0xFF : it->second)) return false;
    }
    return !named.empty();
}

std::size_t EepromBytes(const std::vector<std::uint8_t>& hex)
{
    return hextest::DecodeWellFormed(std::string(hex.begin(), hex.end())).bytes.size();
}

enum class Adapter { Ft232r, LibftdiDouble, OneMillisecondCalls };

struct Run {
    const char* hold;
    std::uint32_t holdNs;
    bool measured;
};

// The waits the protocol needs at the holds the job used: every level of
// every instruction (at the default before the passes, at the pass hold in
// them; `levelsPerInstruction` as the link clocks them) and the chip's
// write times (t_WD_ERASE, t_WD_FLASH per page, t_WD_EEPROM per byte, as
// the board's chip gives them).
double ProtocolSeconds(const SimulatedBoard& board, std::uint32_t passHoldNs, double levelsPerInstruction)
{
    const auto& instructions = board.Instructions();
    std::size_t eraseAt = 0;
    for (std::size_t i = 0; i < instructions.size(); ++i)
        if (instructions[i].bytes[0] == 0xAC && instructions[i].bytes[1] == 0x80) eraseAt = i;
    const SimulatedChip& chip = board.Chip();
    double ns = 0;
    for (std::size_t i = 0; i < instructions.size(); ++i) {
        const auto& bytes = instructions[i].bytes;
        ns += levelsPerInstruction * (i <= eraseAt ? kDefaultHoldNs : passHoldNs);
        if (bytes[0] == 0x4C) ns += static_cast<double>(chip.writeWaitNs);
        if (bytes[0] == 0xC0) ns += static_cast<double>(chip.eepromWaitNs);
        if (bytes[0] == 0xAC && bytes[1] == 0x80) ns += 9e6;
    }
    return ns / 1e9;
}

// The violations up to the Chip Erase: those of the hold's trials, where a
// trial too short for the chip sends it bits it takes for other
// instructions (writes among them), which the erase then clears.
std::size_t ViolationsBeforeTheErase(const SimulatedBoard& board)
{
    const auto& instructions = board.Instructions();
    std::size_t eraseAt = 0;
    for (std::size_t i = 0; i < instructions.size(); ++i)
        if (instructions[i].bytes[0] == 0xAC && instructions[i].bytes[1] == 0x80) eraseAt = i;
    return static_cast<std::size_t>(std::count_if(board.Violations().begin(), board.Violations().end(), [&](const auto& v) {
        return v.instruction - board.InstructionsDropped() <= eraseAt;
    }));
}

std::uint32_t ChosenHoldNs(const AnsweringFrontEnd& status, std::string& line)
{
    for (const std::string& text : status.statuses)
        if (text.rfind("Hold ", 0) == 0) {
            line = text;
            return static_cast<std::uint32_t>(std::strtod(text.c_str() + 5, nullptr) * 1000 + 0.5);
        }
    return 0;
}

void WriteAndVerify(Adapter adapter, const Run& run, const std::vector<std::uint8_t>& flash,
                    const std::vector<std::uint8_t>& eeprom, unsigned bytesPerUnit = 64,
                    std::uint8_t lowFuse = kFactoryLowFuse)
{
    const bool virtualClock = adapter == Adapter::OneMillisecondCalls;
    std::optional<JobClock> clock;
    if (virtualClock) clock.emplace();
    SimulatedBoard board(*FindSimulatedChip("mega328p"));
    board.SetHistoryLimit(std::size_t{1} << 20);
    std::vector<std::uint64_t> edges;
    edges.reserve(8u << 20);
    std::optional<SimulatedFt232r> ft232r;
    std::optional<LibftdiDouble> libftdi;
    if (adapter == Adapter::LibftdiDouble) {
        // The chip misses levels its clock, as its low fuse names it, is
        // too slow for: 1 MHz from the factory, the board's 16 MHz crystal.
        board.SetFuse(0, lowFuse);
        board.FollowTheChipsClock(kBoardCrystalHz);
        SimulatedFt232r::Settings settings;
        settings.bytesPerUnit = bytesPerUnit;
        libftdi.emplace(board, settings);
        SetPortOpener([&](const std::string&, std::string* whyNot) -> std::unique_ptr<platform::SerialPort> {
            platform::TFtdiWhere first;
            first.BySerial = true;
            auto port = platform::OpenFtdiBitBang(first, whyNot);
            return port ? std::make_unique<StreamClockEdges>(std::move(port), edges) : nullptr;
        });
    } else if (virtualClock) {
        BoardLimits limits;
        limits.lineCallNs = 1000000;
        board.SetLimits(limits);
        SetPortOpener([&](const std::string&, std::string*) -> std::unique_ptr<platform::SerialPort> {
            auto port = board.Connect();
            return port ? std::make_unique<ClockEdges>(std::move(port), edges) : nullptr;
        });
    } else {
        ft232r.emplace(board);
        SetPortOpener([&](const std::string&, std::string*) -> std::unique_ptr<platform::SerialPort> {
            auto port = ft232r->Open();
            return port ? std::make_unique<StreamClockEdges>(std::move(port), edges) : nullptr;
        });
    }
    TLoadSettings settings;
    settings.PhaseNs = run.holdNs;
    settings.MeasureHold = run.measured;
    AnsweringFrontEnd status;
    TDelayLoop delay;

    const std::uint64_t start = platform::MonotonicNs();
    TLoadJob(settings, status, delay).Write("COM1", {&flash, "mega328p_image.hex", &eeprom, "mega328p_image.eep"});
    const std::uint64_t end = platform::MonotonicNs();
    const double seconds = static_cast<double>(end - start) / 1e9;
    SetPortOpener({});

    std::string holdLine;
    const std::uint32_t passHoldNs = run.measured ? ChosenHoldNs(status, holdLine) : run.holdNs;
    const std::size_t passesFrom = FirstEdgeAfterTheErase(board, edges);
    const std::vector<std::uint64_t> phases = PhasesNs(edges, passesFrom, edges.size());
    const std::string title = "usb, ATmega328P 13.2 KiB + " + std::to_string(EepromBytes(eeprom)) + " B EEPROM, "
                              + (virtualClock                          ? "1 ms a line call (virtual clock)"
                                 : adapter == Adapter::LibftdiDouble
                                     ? "the FTDI port's libftdi calls, chip at "
                                           + std::string(lowFuse == kFactoryLowFuse ? "1 MHz" : "16 MHz (crystal)")
                                           + ", byte clock "
                                           + std::to_string(bytesPerUnit) + " a second per unit of rate"
                                     : "simulated FT232R")
                              + ", hold " + run.hold;
    const double levelsPerInstruction =
        virtualClock ? double{kModemLineLevelsPerInstruction} : double{kStreamLevelsPerInstruction};
    std::printf("%s: %.1f s%s; protocol waits %.1f s\n", title.c_str(), seconds,
                virtualClock ? " of the virtual clock" : "", ProtocolSeconds(board, passHoldNs, levelsPerInstruction));
    for (std::size_t i = 0; i < status.passes.size(); ++i) {
        const AnsweringFrontEnd::Pass& pass = status.passes[i];
        const std::uint64_t endNs = i + 1 < status.passes.size() ? status.passes[i + 1].beganNs : end;
        const double takenSeconds = static_cast<double>(endNs - pass.beganNs) / 1e9;
        const double saidSeconds = static_cast<double>(pass.waitsNs) / 1e9;
        std::printf("%s, pass \"%s\": said %.2f s, took %.2f s (%+.0f %%)\n", title.c_str(), pass.what.c_str(),
                    saidSeconds, takenSeconds, (saidSeconds - takenSeconds) * 100 / takenSeconds);
    }
    if (run.measured) std::printf("%s, hold chosen: %s\n", title.c_str(), holdLine.c_str());
    std::printf("%s, shortest clock phase of the passes: %.2f us (%zu phases)\n", title.c_str(),
                static_cast<double>(Percentile(phases, 0.0)) / 1000.0, phases.size());
    if (const SimulatedFt232r* clocked = ft232r ? &*ft232r : libftdi ? &libftdi->adapter : nullptr)
        std::printf("%s, USB transfers: %zu, bytes clocked: %llu\n", title.c_str(), clocked->Transfers(),
                    static_cast<unsigned long long>(clocked->BytesClocked()));
    const std::size_t beforeTheErase = ViolationsBeforeTheErase(board);
    std::printf("%s, verdict: %s; flash and EEPROM exact: %s; timing violations: %zu in the writing and "
                "verification, %zu before the erase\n",
                title.c_str(), status.LastStatus().c_str(),
                Exact(board.Flash(), flash) && Exact(board.Eeprom(), eeprom) ? "yes" : "NO",
                board.Violations().size() - beforeTheErase, beforeTheErase);
}

} // namespace

void RunUsbBenchmark()
{
    const std::vector<std::uint8_t> flash = Fixture("mega328p_image.hex");
    const std::vector<std::uint8_t> eeprom = Fixture("mega328p_image.eep");
    const Run runs[] = {{"auto", kDefaultHoldNs, true}, {"10 us", 10000, false}, {"100 us", 100000, false}};
    for (const Run& run : runs) WriteAndVerify(Adapter::Ft232r, run, flash, eeprom);
    WriteAndVerify(Adapter::LibftdiDouble, runs[0], flash, eeprom);
    for (const Run& run : runs) WriteAndVerify(Adapter::OneMillisecondCalls, run, flash, eeprom);
}

// A sketch's image with its settings, as most boards get it, at the hold
// the fuses name.
void RunUsbClockBenchmark()
{
    const std::vector<std::uint8_t> flash = Fixture("mega328p_image.hex");
    const std::vector<std::uint8_t> eeprom = Fixture("mega328p_settings.eep");
    const Run automatic{"auto", kDefaultHoldNs, true};
    for (const std::uint8_t lowFuse : {kFactoryLowFuse, kCrystalLowFuse})
        for (const unsigned bytesPerUnit : {64u, 16u, 1u})
            WriteAndVerify(Adapter::LibftdiDouble, automatic, flash, eeprom, bytesPerUnit, lowFuse);
}
