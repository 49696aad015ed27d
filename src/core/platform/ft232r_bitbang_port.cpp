#include "platform/ft232r_bitbang_port.h"

#include "platform/time_source.h"

#include <cmath>

namespace platform {
namespace {

// The hold a freshly opened adapter is set for: the default's.
constexpr std::uint64_t kDefaultHoldNs = 100000;

} // namespace

bool Ft232rBitBangPort::SetRts(bool asserted) { return WriteOne(WithLine(pins_, kClockLine, asserted)); }

bool Ft232rBitBangPort::SetDtr(bool asserted) { return WriteOne(WithLine(pins_, kDataToChipLine, asserted)); }

bool Ft232rBitBangPort::SetBreak(bool inBreak) { return WriteOne(WithLine(pins_, kResetLine, inBreak)); }

bool Ft232rBitBangPort::ReadCts(bool& asserted)
{
    std::uint8_t sampled = 0;
    const std::uint8_t pins = pins_;
    if (!Transfer(&pins, &sampled, 1, nullptr)) return false;
    asserted = LineAsserted(sampled, kDataFromChipLine);
    return true;
}

std::uint64_t Ft232rBitBangPort::SetShortestByte(std::uint64_t ns)
{
    const TFt232rClock clock = Ft232rClockFor(ns, byteClock_.BytesPerUnit);
    if (clock.LibftdiRate != clock_.LibftdiRate && SetRate(clock.LibftdiRate)) clock_ = clock;
    return clock_.ShortestByteNs;
}

std::uint64_t Ft232rBitBangPort::BytePeriodNs() const { return static_cast<std::uint64_t>(std::ceil(clock_.TickNs)); }

bool Ft232rBitBangPort::StartTheClock()
{
    clock_ = {};
    SetShortestByte(kDefaultHoldNs);
    return clock_.LibftdiRate != 0;
}

void Ft232rBitBangPort::MeasureTheClock()
{
    byteClock_ = MeasureFt232rByteClock(*this, [this](std::uint32_t rate) { return SetRate(rate); });
    clock_ = {};
    SetShortestByte(kDefaultHoldNs);
}

bool Ft232rBitBangPort::WriteOne(std::uint8_t pins)
{
    std::uint8_t sampled = 0;
    return Transfer(&pins, &sampled, 1, nullptr);
}

std::uint64_t Ft232rBitBangPort::FirstByteNs(std::size_t count) const
{
    return MonotonicNs() - static_cast<std::uint64_t>(clock_.TickNs * static_cast<double>(count));
}

} // namespace platform
