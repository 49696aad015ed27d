#include "hex_records.h"

namespace {

// ":" and the four header bytes: count, address high, address low, type.
constexpr std::size_t kHeaderChars = 9;
constexpr std::uint8_t kNotHex = 0xFF;

// A plain array, so that even an unoptimised build indexes it directly.
struct THexDigitTable {
    std::uint8_t value[256];
};

constexpr THexDigitTable MakeHexDigitTable()
{
    THexDigitTable table{};
    for (auto& entry : table.value) entry = kNotHex;
    for (int c = '0'; c <= '9'; ++c) table.value[c] = static_cast<std::uint8_t>(c - '0');
    for (int c = 'A'; c <= 'F'; ++c) table.value[c] = static_cast<std::uint8_t>(c - 'A' + 10);
    for (int c = 'a'; c <= 'f'; ++c) table.value[c] = static_cast<std::uint8_t>(c - 'a' + 10);
    return table;
}

constexpr THexDigitTable kHexDigit = MakeHexDigitTable();

// Decodes `pairs` digit pairs from `text` into `out`. False when any
// character is no hex digit. Collects the verdict without branching per
// digit: the check has to keep up with very large images.
bool DecodePairs(const std::uint8_t* text, std::size_t pairs, std::uint8_t* out)
{
    std::uint8_t seen = 0;
    for (std::size_t i = 0; i < pairs; ++i) {
        const std::uint8_t high = kHexDigit.value[text[2 * i]];
        const std::uint8_t low = kHexDigit.value[text[2 * i + 1]];
        seen |= high | low;
        out[i] = static_cast<std::uint8_t>((high << 4) | low);
    }
    return (seen & 0xF0) == 0;
}

// Steps over optional blanks or tabs and one line end. False when
// something else follows the record.
bool SkipLineEnd(const std::uint8_t*& at, const std::uint8_t* end)
{
    while (at < end && (*at == ' ' || *at == '\t')) ++at;
    if (at == end) return true;
    if (*at == '\n') {
        ++at;
        return true;
    }
    if (*at != '\r') return false;
    ++at;
    if (at < end && *at == '\n') ++at;
    return true;
}

std::uint8_t ByteSum(const std::uint8_t* bytes, std::size_t count)
{
    unsigned sum = 0;
    for (std::size_t i = 0; i < count; ++i) sum += bytes[i];
    return static_cast<std::uint8_t>(sum);
}

// A line of digit pairs, ended by a line end, whose bytes do not sum to 0:
// a record whose count lost a digit to a slip, or whose line lost or
// gained pairs, is a checksum error, as the checksum is what finds it. A
// record cut off by the end of the image, or holding anything but pairs,
// is of another shape.
bool IsMiscountedRecord(const std::uint8_t* at, const std::uint8_t* end)
{
    std::size_t pairs = 0;
    unsigned sum = 0;
    const std::uint8_t* next = at + 1;
    for (; end - next >= 2; next += 2, ++pairs) {
        const std::uint8_t high = kHexDigit.value[next[0]];
        const std::uint8_t low = kHexDigit.value[next[1]];
        if (high == kNotHex || low == kNotHex) break;
        sum += static_cast<unsigned>((high << 4) | low);
    }
    while (next < end && (*next == ' ' || *next == '\t')) ++next;
    const bool lineEnds = next < end && (*next == '\r' || *next == '\n');
    return lineEnds && pairs >= 5 && (sum & 0xFF) != 0;
}

THexError ShapeError(const std::uint8_t* at, const std::uint8_t* end)
{
    return IsMiscountedRecord(at, end) ? THexError::Checksum : THexError::IllegalFormat;
}

// Reads the record that starts at `at`; on success `next` is where the
// following one starts. Shape errors win over a wrong checksum, but for a
// line of digit pairs whose count disagrees with its length.
THexError ParseRecord(const std::uint8_t* at, const std::uint8_t* end, THexRecord& record,
                      const std::uint8_t*& next)
{
    const auto available = static_cast<std::size_t>(end - at);
    std::uint8_t header[4];
    if (available < kHeaderChars || at[0] != ':' || !DecodePairs(at + 1, 4, header))
        return THexError::IllegalFormat;

    const std::size_t count = header[0];
    const std::size_t recordChars = kHeaderChars + 2 * (count + 1);
    if (available < recordChars) return ShapeError(at, end); // cut off by the image's end, or by a line end

    std::uint8_t checksum = 0;
    if (!DecodePairs(at + kHeaderChars, count, record.data)
        || !DecodePairs(at + kHeaderChars + 2 * count, 1, &checksum))
        return ShapeError(at, end);

    next = at + recordChars;
    if (!SkipLineEnd(next, end)) return ShapeError(at, end);

    const auto sum = static_cast<std::uint8_t>(ByteSum(header, 4) + ByteSum(record.data, count) + checksum);
    if (sum != 0) return THexError::Checksum;

    record.count = header[0];
    record.loadAddress = static_cast<std::uint16_t>((header[1] << 8) | header[2]);
    record.type = header[3];
    record.firstByte = 0;
    return THexError::None;
}

std::uint32_t BigEndianValue(const THexRecord& record)
{
    return static_cast<std::uint32_t>((record.data[0] << 8) | record.data[1]);
}

} // namespace

const char* HexErrorText(THexError error)
{
    switch (error) {
    case THexError::None: return "";
    case THexError::IllegalFormat: return "Illegal file format";
    case THexError::Checksum: return "Checksum error";
    case THexError::AddressOutOfRange: return "Address out of range";
    }
    return "Illegal file format";
}

THexRecordReader::THexRecordReader(const std::uint8_t* image, std::size_t length, std::uint32_t byteLimit)
    : image_(image), length_(length), byteLimit_(byteLimit)
{
}

THexError THexRecordReader::Read(THexRecord& record)
{
    ++recordNumber_;
    const std::uint8_t* next = nullptr;
    THexError error = THexError::IllegalFormat;
    if (HasRecord()) error = ParseRecord(image_ + offset_, image_ + length_, record, next);
    if (error == THexError::None) error = Apply(record);
    if (error != THexError::None) {
        stopped_ = true;
        return error;
    }
    offset_ = static_cast<std::size_t>(next - image_);
    return THexError::None;
}

// Acts on a well-formed record: keeps the base, places data, ends the walk.
THexError THexRecordReader::Apply(THexRecord& record)
{
    switch (record.type) {
    case kHexData:
        // The base is at most 0xFFFF0000, so base plus load address fits.
        record.firstByte = base_ + record.loadAddress;
        if (record.count > 0 && std::uint64_t{record.firstByte} + record.count > byteLimit_)
            return THexError::AddressOutOfRange;
        return THexError::None;
    case kHexEnd:
        stopped_ = true;
        return THexError::None;
    case kHexSegmentBase:
    case kHexLinearBase:
        // Without exactly two bytes there is no base value to take.
        if (record.count != 2) return THexError::IllegalFormat;
        base_ = BigEndianValue(record) << (record.type == kHexSegmentBase ? 4 : 16);
        return THexError::None;
    default:
        return THexError::None; // start addresses and unknown types mean nothing for flash
    }
}

THexCheck CheckHexImage(const std::uint8_t* image, std::size_t length, std::uint32_t byteLimit)
{
    THexRecordReader reader(image, length, byteLimit);
    THexRecord record;
    while (reader.HasRecord()) {
        const THexError error = reader.Read(record);
        if (error != THexError::None) return {error, reader.RecordNumber()};
    }
    return {};
}

std::size_t SplitIntoWords(const THexRecord& record, THexWord (&words)[kHexMaxWords])
{
    std::size_t used = 0;
    for (std::size_t i = 0; i < record.count; ++i) {
        const std::uint32_t byteAddress = record.firstByte + static_cast<std::uint32_t>(i);
        const std::uint32_t wordAddress = byteAddress >> 1;
        if (used == 0 || words[used - 1].address != wordAddress)
            words[used++] = THexWord{wordAddress, 0xFFFF, 0};
        // The byte at the even address is the high-order half of the value.
        const unsigned shift = (byteAddress & 1) ? 0 : 8;
        THexWord& word = words[used - 1];
        word.value = static_cast<std::uint16_t>((word.value & ~(0xFFu << shift)) | (record.data[i] << shift));
        word.namedMask = static_cast<std::uint16_t>(word.namedMask | (0xFFu << shift));
    }
    return used;
}
