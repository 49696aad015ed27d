#include "bitbang_stream.h"

#include "platform/board_wiring.h"

#include <algorithm>

namespace {

std::uint8_t ClockAt(std::uint8_t pins, bool high) { return WithLine(pins, kClockLine, LineStateFor(kClockLine, high)); }
std::uint8_t DataAt(std::uint8_t pins, bool high)
{
    return WithLine(pins, kDataToChipLine, LineStateFor(kDataToChipLine, high));
}

} // namespace

TBitBangStream::TBitBangStream(std::uint8_t pins, std::size_t bytesPerLevel)
    : pins_(pins), bytesPerLevel_(std::max<std::size_t>(bytesPerLevel, 1))
{
}

std::size_t TBitBangStream::InstructionBytes(std::size_t bytesPerLevel)
{
    return kStreamLevelsPerInstruction * std::max<std::size_t>(bytesPerLevel, 1);
}

void TBitBangStream::Level(std::uint8_t pins)
{
    pins_ = pins;
    bytes_.insert(bytes_.end(), bytesPerLevel_, pins);
}

// Per bit two levels: the data line set as the clock falls to rest, then
// the clock high. The adapter changes its pins together. The chip asks the
// data line to stand a cycle of its clock before the rising edge and two
// after it, and drives its own within 100 ns of the falling edge (the
// serial programming characteristics of the AVR datasheets: t_OVSH,
// t_SHOX, t_SLIV): here the data stands a whole level on each side of the
// rise, and the chip's bit has had a level to settle when it is sampled,
// at the end of the level at rest.
void TBitBangStream::AddByte(std::uint8_t value)
{
    for (int bit = 7; bit >= 0; --bit) {
        Level(ClockAt(DataAt(pins_, (value >> bit & 1) != 0), false));
        samplePoints_.push_back(bytes_.size());
        Level(ClockAt(pins_, true));
    }
}

// The instruction ends with the clock at rest, as the modem lines leave it:
// a wait after it, or a stream that ends there, keeps the clock low.
void TBitBangStream::AddInstruction(const std::array<std::uint8_t, 4>& bytes)
{
    for (const std::uint8_t byte : bytes) AddByte(byte);
    Level(ClockAt(pins_, false));
}

void TBitBangStream::AddPulse()
{
    Level(ClockAt(pins_, true));
    Level(ClockAt(pins_, false));
}

void TBitBangStream::AddIdle(std::size_t count) { bytes_.insert(bytes_.end(), count, pins_); }

bool ChipDataBit(std::uint8_t sampled)
{
    return ChipLevel(kDataFromChipLine, LineAsserted(sampled, kDataFromChipLine));
}

std::vector<std::uint8_t> TBitBangStream::Received(const std::vector<std::uint8_t>& sampled) const
{
    std::vector<std::uint8_t> received(BytesExchanged(), 0);
    for (std::size_t bit = 0; bit < samplePoints_.size(); ++bit)
        if (ChipDataBit(sampled[samplePoints_[bit]]))
            received[bit / 8] = static_cast<std::uint8_t>(received[bit / 8] | 0x80u >> (bit % 8));
    return received;
}
