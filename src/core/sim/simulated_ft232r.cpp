#include "sim/simulated_ft232r.h"

#include "platform/ft232r_clock.h"
#include "platform/pin_stream.h"
#include "platform/time_source.h"

#include <algorithm>
#include <cmath>

namespace {

// The adapter's own pin order and levels.
constexpr std::uint8_t kTxd = 1u << 0;
constexpr std::uint8_t kRts = 1u << 2;
constexpr std::uint8_t kCts = 1u << 3;
constexpr std::uint8_t kDtr = 1u << 4;
constexpr std::uint8_t kOutputs = kTxd | kRts | kDtr;
// After a serial port's open: RTS and DTR asserted (low), TXD idle (high).
constexpr std::uint8_t kOpenLevels = kTxd;

bool Asserted(std::uint8_t pins, std::uint8_t pin) { return (pins & pin) == 0; }

// The port the program gets: the lines clocked from a buffer, and the three
// single-line calls done as one-byte transfers, as the real chip must in
// this mode.
class Ft232rPort final : public platform::SerialPort, public platform::PinStream {
public:
    Ft232rPort(SimulatedFt232r& adapter, bool measure) : adapter_(adapter)
    {
        if (measure)
            byteClock_ = platform::MeasureFt232rByteClock(*this, [this](std::uint32_t rate) {
                adapter_.SetLibftdiRate(rate);
                return true;
            });
        SetShortestByte(100000);
    }
    ~Ft232rPort() override { adapter_.Close(); }

    bool SetRts(bool asserted) override { return Write(asserted ? Pins() & ~kRts : Pins() | kRts); }
    bool SetDtr(bool asserted) override { return Write(asserted ? Pins() & ~kDtr : Pins() | kDtr); }
    // The UART's TXD at space, as a break puts it, is the pin low.
    bool SetBreak(bool inBreak) override { return Write(inBreak ? Pins() & ~kTxd : Pins() | kTxd); }
    bool ReadCts(bool& asserted) override
    {
        const std::uint8_t pins = Pins();
        std::uint8_t sampled = 0;
        if (!adapter_.Transfer(&pins, &sampled, 1, nullptr)) return false;
        asserted = Asserted(sampled, kCts);
        return true;
    }
    platform::PinStream* Stream() override { return this; }

    std::string Description() const override { return "FT232R, synchronous bit-bang"; }
    std::uint64_t SetShortestByte(std::uint64_t ns) override
    {
        return adapter_.SetClockFor(ns, byteClock_.BytesPerUnit);
    }
    std::uint64_t BytePeriodNs() const override { return static_cast<std::uint64_t>(std::ceil(adapter_.TickNs())); }
    std::size_t TransferLimit() const override { return adapter_.GetSettings().transferLimit; }
    bool Transfer(const std::uint8_t* out, std::uint8_t* sampled, std::size_t count,
                  std::uint64_t* firstByteNs) override
    {
        return adapter_.Transfer(out, sampled, count, firstByteNs);
    }
    std::uint8_t Pins() const override { return adapter_.Pins(); }
    platform::TByteClockReading ByteClock() const override { return byteClock_; }

private:
    bool Write(unsigned pins)
    {
        const auto byte = static_cast<std::uint8_t>(pins);
        std::uint8_t sampled = 0;
        return adapter_.Transfer(&byte, &sampled, 1, nullptr);
    }

    SimulatedFt232r& adapter_;
    platform::TByteClockReading byteClock_;
};

} // namespace

SimulatedFt232r::SimulatedFt232r(SimulatedBoard& board, const Settings& settings) : board_(board), settings_(settings)
{
}

std::unique_ptr<platform::SerialPort> SimulatedFt232r::Open() { return OpenPort(true); }

std::unique_ptr<platform::SerialPort> SimulatedFt232r::OpenAsIs() { return OpenPort(false); }

std::unique_ptr<platform::SerialPort> SimulatedFt232r::OpenPort(bool measure)
{
    if (mode_ != Mode::Serial) return nullptr;
    connector_ = board_.Connect();
    if (!connector_) return nullptr;
    mode_ = Mode::SyncBitBang;
    pins_ = kOpenLevels;
    lastByteNs_ = static_cast<double>(platform::MonotonicNs());
    clockChangedNs_ = 0;
    return std::make_unique<Ft232rPort>(*this, measure);
}

void SimulatedFt232r::Close()
{
    mode_ = Mode::Serial;
    connector_.reset();
}

std::uint64_t SimulatedFt232r::SetClockFor(std::uint64_t ns, unsigned bytesPerUnit)
{
    const platform::TFt232rClock clock = platform::Ft232rClockFor(ns, bytesPerUnit);
    SetLibftdiRate(clock.LibftdiRate);
    return clock.ShortestByteNs;
}

// The adapter's own bytes per unit of rate, 5 % fast.
void SimulatedFt232r::SetLibftdiRate(std::uint32_t rate)
{
    tickNs_ = 1e9 / (static_cast<double>(settings_.bytesPerUnit) * 1.05 * static_cast<double>(rate));
}

void SimulatedFt232r::ForgetClockLevels()
{
    clockChangedNs_ = 0;
    shortestClockLevelNs_ = 0;
}

void SimulatedFt232r::NoteClockLevel(std::uint64_t atNs)
{
    if (clockChangedNs_ != 0) {
        const std::uint64_t level = atNs - clockChangedNs_;
        if (shortestClockLevelNs_ == 0 || level < shortestClockLevelNs_) shortestClockLevelNs_ = level;
    }
    clockChangedNs_ = atNs;
}

std::uint8_t SimulatedFt232r::Sample(std::uint64_t atNs, bool& ok)
{
    bool ctsAsserted = false;
    if (!board_.SenseCtsAt(atNs, ctsAsserted)) ok = false;
    // Inputs nobody drives read high; the outputs read what they drive.
    const std::uint8_t inputs = static_cast<std::uint8_t>(~kOutputs & (ctsAsserted ? ~kCts : 0xFF));
    return static_cast<std::uint8_t>((pins_ & kOutputs) | inputs);
}

bool SimulatedFt232r::Drive(std::uint64_t atNs, std::uint8_t pins)
{
    const bool changed = (pins ^ pins_) & (kRts | kDtr);
    const bool txdChanged = (pins ^ pins_) & kTxd;
    if ((pins ^ pins_) & kRts) NoteClockLevel(atNs);
    pins_ = pins;
    const bool lines = !changed || board_.DriveLinesAt(atNs, Asserted(pins, kRts), Asserted(pins, kDtr));
    return (!txdChanged || board_.DriveTxdAt(atNs, (pins & kTxd) == 0)) && lines;
}

bool SimulatedFt232r::Transfer(const std::uint8_t* out, std::uint8_t* sampled, std::size_t count,
                               std::uint64_t* firstByteNs)
{
    if (mode_ != Mode::SyncBitBang || count > settings_.transferLimit) return false;
    if (count == 0) return true;
    const double halfTrip = static_cast<double>(settings_.roundTripNs) / 2;
    const double first = std::max(static_cast<double>(platform::MonotonicNs()) + halfTrip, lastByteNs_ + tickNs_);
    bool ok = true;
    for (std::size_t i = 0; i < count; ++i) {
        const auto at = static_cast<std::uint64_t>(std::ceil(first + static_cast<double>(i) * tickNs_));
        sampled[i] = Sample(at, ok);
        if (!Drive(at, out[i])) ok = false;
    }
    lastByteNs_ = first + static_cast<double>(count - 1) * tickNs_;
    if (firstByteNs) *firstByteNs = static_cast<std::uint64_t>(std::ceil(first));
    ++transfers_;
    bytesClocked_ += count;
    platform::SleepUntilNs(static_cast<std::uint64_t>(std::ceil(lastByteNs_ + halfTrip)));
    return ok;
}
