#pragma once

#include "hex_decode.h"
#include "hex_record_text.h"
#include "sim/simulated_board.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

// Images for whole jobs on the simulated board, and the check of what they
// left in its flash.

inline const std::string kEnd = ":00000001FF\r\n";

// The flash holds exactly what `text` names, 0xFF elsewhere.
inline void ExpectFlashHolds(const SimulatedBoard& board, const std::string& text)
{
    const auto named = hextest::DecodeWellFormed(text).bytes;
    const std::vector<std::uint8_t>& flash = board.Flash();
    for (std::size_t address = 0; address < flash.size(); ++address) {
        const auto it = named.find(static_cast<std::uint32_t>(address));
        ASSERT_EQ(flash[address], it == named.end() ? 0xFF : it->second) << "byte 0x" << std::hex << address;
    }
}

inline std::string Records(const std::vector<std::pair<std::uint16_t, std::vector<std::uint8_t>>>& records)
{
    std::string text;
    for (const auto& [address, data] : records) text += hextest::Record(0x00, address, data) + "\r\n";
    return text + kEnd;
}

inline std::vector<std::uint8_t> Counting(std::size_t count, std::uint8_t from)
{
    std::vector<std::uint8_t> data(count);
    for (std::size_t i = 0; i < count; ++i) data[i] = static_cast<std::uint8_t>(from + i);
    return data;
}
