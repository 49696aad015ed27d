#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

// The bytes that clock instructions out of an adapter in synchronous
// bit-bang mode, and the chip's answer read back from the pins sampled.
//
// The adapter sets all its pins at once, at one tick of its byte clock, so
// a bit needs two levels, not the modem lines' three: the data line set as
// the clock falls to rest, then the clock high; an instruction ends with
// one more level at rest. Each level is `bytesPerLevel` bytes of the
// adapter's clock. The chip's data bit is the data line as sampled just
// before the clock rises: the sample that comes back for the high level's
// first byte, since the adapter reads the pins before each byte goes out.
inline constexpr std::size_t kStreamLevelsPerInstruction = 4 * 8 * 2 + 1;

class TBitBangStream {
public:
    // Starts from the pins as they stand (`pins`); every level lasts
    // `bytesPerLevel` (at least 1) bytes.
    TBitBangStream(std::uint8_t pins, std::size_t bytesPerLevel);

    void AddInstruction(const std::array<std::uint8_t, 4>& bytes);
    // One clock pulse and nothing else (PulseClock).
    void AddPulse();
    // `count` bytes that leave every line as it is: a wait.
    void AddIdle(std::size_t count);

    // The bytes of one instruction at `bytesPerLevel`.
    static std::size_t InstructionBytes(std::size_t bytesPerLevel);

    const std::vector<std::uint8_t>& Bytes() const { return bytes_; }
    std::size_t Size() const { return bytes_.size(); }
    // The pins once every byte is out.
    std::uint8_t Pins() const { return pins_; }
    // How many bytes were exchanged.
    std::size_t BytesExchanged() const { return samplePoints_.size() / 8; }

    // The bytes the chip answered, one per byte exchanged, from the pins
    // sampled for each byte of the stream (`sampled[i]` read just before
    // byte i went out). `sampled` holds Size() bytes.
    std::vector<std::uint8_t> Received(const std::vector<std::uint8_t>& sampled) const;

private:
    // The levels of one byte exchanged, most significant bit first; the
    // clock is left high after its last bit.
    void AddByte(std::uint8_t value);
    void Level(std::uint8_t pins);

    std::uint8_t pins_;
    std::size_t bytesPerLevel_;
    std::vector<std::uint8_t> bytes_;
    // Where each bit's sample comes back: the first byte of its pulse.
    std::vector<std::size_t> samplePoints_;
};

// The chip's data bit in a sampled byte.
bool ChipDataBit(std::uint8_t sampled);
