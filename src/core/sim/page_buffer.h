#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// The page buffer of a page-programmed chip: Load Program Memory Page fills
// it a byte at a time, Write Program Memory Page hands it to the flash and
// empties it. An empty buffer holds 0xFF, which leaves a flash byte as it is.
class PageBuffer {
public:
    explicit PageBuffer(std::size_t words) : bytes_(words * 2, 0xFF), lowLoaded_(words, false) {}

    // Puts `value` at word `offset`'s low or high byte. Returns false when a
    // high byte comes before its word's low byte since the buffer was last
    // emptied: the datasheets require the low byte first.
    bool Load(std::size_t offset, bool highByte, std::uint8_t value);
    // Byte 2w is word w's low byte, 2w+1 its high byte.
    const std::vector<std::uint8_t>& Bytes() const { return bytes_; }
    void Empty();

private:
    std::vector<std::uint8_t> bytes_;
    std::vector<bool> lowLoaded_;
};
