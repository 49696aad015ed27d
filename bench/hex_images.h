#pragma once

#include "hex_record_text.h"

#include <cstdint>
#include <string>
#include <vector>

// One Intel HEX record with its checksum, CR LF ended.
inline std::string HexRecordText(std::uint8_t type, std::uint16_t address, const std::vector<std::uint8_t>& data)
{
    return hextest::Record(type, address, data) + "\r\n";
}

inline const std::string kHexEndRecord = ":00000001FF\r\n";
