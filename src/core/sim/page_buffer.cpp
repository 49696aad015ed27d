#include "sim/page_buffer.h"

#include <algorithm>

bool PageBuffer::Load(std::size_t offset, bool highByte, std::uint8_t value)
{
    bytes_[offset * 2 + (highByte ? 1 : 0)] = value;
    if (!highByte) {
        lowLoaded_[offset] = true;
        return true;
    }
    return lowLoaded_[offset];
}

void PageBuffer::Empty()
{
    std::fill(bytes_.begin(), bytes_.end(), std::uint8_t{0xFF});
    std::fill(lowLoaded_.begin(), lowLoaded_.end(), false);
}
