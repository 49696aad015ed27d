#pragma once

#include <QFile>
#include <QString>

#include <cstdint>
#include <map>
#include <optional>

// What an Intel HEX file puts where: byte address -> byte. A reader of the
// tests' own, kept apart from the program's. Types 00, 01, 02 and 04;
// nothing after the end record. Empty when the file is unreadable.
inline std::map<std::uint32_t, std::uint8_t> ReadHexMap(const QString& path)
{
    std::map<std::uint32_t, std::uint8_t> bytes;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return bytes;
    const QList<QByteArray> lines = file.readAll().replace('\r', '\n').split('\n');
    std::uint32_t base = 0;
    for (const QByteArray& line : lines) {
        if (!line.startsWith(':')) continue;
        const QByteArray raw = QByteArray::fromHex(line.mid(1).trimmed());
        if (raw.size() < 5) continue;
        const auto at = [&raw](int i) { return static_cast<std::uint8_t>(raw[i]); };
        const std::uint32_t address = (std::uint32_t{at(1)} << 8) | at(2);
        switch (at(3)) {
        case 0x00:
            for (int i = 0; i < at(0); ++i) bytes[base + address + static_cast<std::uint32_t>(i)] = at(4 + i);
            break;
        case 0x01:
            return bytes;
        case 0x02:
            base = ((std::uint32_t{at(4)} << 8) | at(5)) * 16;
            break;
        case 0x04:
            base = ((std::uint32_t{at(4)} << 8) | at(5)) << 16;
            break;
        default:
            break;
        }
    }
    return bytes;
}

// The first flash byte that differs from what the file names (0xFF where
// it names nothing), or nothing when flash holds exactly the file.
template <typename Flash>
std::optional<std::uint32_t> FirstDifference(const Flash& flash, const std::map<std::uint32_t, std::uint8_t>& expected)
{
    for (std::uint32_t address = 0; address < flash.size(); ++address) {
        const auto named = expected.find(address);
        const std::uint8_t want = named == expected.end() ? 0xFF : named->second;
        if (flash[address] != want) return address;
    }
    return std::nullopt;
}
