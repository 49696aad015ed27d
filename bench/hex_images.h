#pragma once

#include "status_reporter.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

// One Intel HEX record with its checksum, CR LF ended.
inline std::string HexRecordText(std::uint8_t type, std::uint16_t address, const std::vector<std::uint8_t>& data)
{
    std::vector<std::uint8_t> bytes = {static_cast<std::uint8_t>(data.size()),
                                       static_cast<std::uint8_t>(address >> 8),
                                       static_cast<std::uint8_t>(address), type};
    bytes.insert(bytes.end(), data.begin(), data.end());
    unsigned sum = 0;
    for (std::uint8_t b : bytes) sum += b;
    bytes.push_back(static_cast<std::uint8_t>(-sum));
    std::string text = ":";
    char pair[3];
    for (std::uint8_t b : bytes) {
        std::snprintf(pair, sizeof pair, "%02X", b);
        text += pair;
    }
    return text + "\r\n";
}

inline const std::string kHexEndRecord = ":00000001FF\r\n";

// Keeps the last status text, to tell which verdict a pass gave.
class LastStatus final : public TStatusReporter {
public:
    LastStatus() { MainForm = this; }
    ~LastStatus() { MainForm = nullptr; }
    void SetStatusText(const std::string& text) override { last = text; }
    void SetProgress(int) override {}
    std::string last;
};
