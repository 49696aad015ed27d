#pragma once

// Builders for Intel HEX text in tests, written apart from the program's
// reader so that they cannot share its mistakes.

#include "hex_record_text.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace hextest {

// The image in a heap block of exactly its length, so that the address
// sanitizer catches any read behind its end.
class ExactImage {
public:
    explicit ExactImage(const std::string& text)
        : size_(text.size()), bytes_(new std::uint8_t[text.size()])
    {
        std::memcpy(bytes_.get(), text.data(), size_);
    }
    const std::uint8_t* data() const { return bytes_.get(); }
    std::size_t size() const { return size_; }

private:
    std::size_t size_;
    std::unique_ptr<std::uint8_t[]> bytes_;
};

inline std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot open " + path);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// What a well-formed file puts into flash: byte address -> byte, plus the
// number of data records. Trusts its input; fixtures only.
struct DecodedImage {
    std::map<std::uint32_t, std::uint8_t> bytes;
    std::size_t dataRecords = 0;
};

inline DecodedImage DecodeWellFormed(const std::string& text)
{
    DecodedImage decoded;
    std::uint32_t base = 0;
    std::string normalised = text;
    for (char& c : normalised)
        if (c == '\r') c = '\n';
    std::istringstream lines(normalised);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.empty()) continue;
        const auto field = [&line](std::size_t at, std::size_t digits) {
            return static_cast<std::uint32_t>(std::stoul(line.substr(at, digits), nullptr, 16));
        };
        const std::uint32_t count = field(1, 2);
        const std::uint32_t address = field(3, 4);
        const std::uint32_t type = field(7, 2);
        if (type == 1) break;
        if (type == 2) base = field(9, 4) * 16;
        if (type == 4) base = field(9, 4) << 16;
        if (type != 0) continue;
        ++decoded.dataRecords;
        for (std::uint32_t i = 0; i < count; ++i)
            decoded.bytes[base + address + i] = static_cast<std::uint8_t>(field(9 + 2 * i, 2));
    }
    return decoded;
}

} // namespace hextest
