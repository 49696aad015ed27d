#pragma once

// The tests' own Intel HEX decoder, for the core's tests and the window's
// alike. Written apart from the program's reader so that it cannot share
// that reader's mistakes. It trusts its input: fixtures only.

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>

namespace hextest {

inline std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot open " + path);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// What a well-formed file puts into flash: byte address -> byte, plus the
// number of data records. Types 00, 01, 02 and 04; nothing after the end
// record is looked at.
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

inline DecodedImage DecodeWellFormedFile(const std::string& path) { return DecodeWellFormed(ReadFile(path)); }

// The first flash byte that differs from what the file names (0xFF where it
// names nothing), or nothing when flash holds exactly the file.
template <typename Flash>
std::optional<std::uint32_t> FirstDifference(const Flash& flash, const DecodedImage& expected)
{
    for (std::uint32_t address = 0; address < flash.size(); ++address) {
        const auto named = expected.bytes.find(address);
        const std::uint8_t want = named == expected.bytes.end() ? 0xFF : named->second;
        if (flash[address] != want) return address;
    }
    return std::nullopt;
}

} // namespace hextest
