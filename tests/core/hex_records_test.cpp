#include "hex_records.h"
#include "exact_image.h"
#include "hex_record_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using hextest::ExactImage;
using hextest::Record;

namespace {

THexCheck Check(const std::string& text)
{
    const ExactImage image(text);
    return CheckHexImage(image.data(), image.size());
}

const std::string kEnd = ":00000001FF";

struct BadImage {
    const char* name;
    std::string text;
    THexError error;
    std::uint32_t recordNumber;
};

TEST(HexImageCheck, FindsTheFirstBadRecordWithItsNumber)
{
    const std::string data = Record(0x00, 0x0000, {0x01, 0x02}); // :020000000102FB
    const BadImage cases[] = {
        {"empty line between records", data + "\r\n\r\n" + kEnd, THexError::IllegalFormat, 2},
        {"lone CR twice is an empty line", data + "\r\r" + kEnd, THexError::IllegalFormat, 2},
        {"empty first line", "\n" + data, THexError::IllegalFormat, 1},
        {"wrong checksum", data + "\n:020010000102EC\n" + kEnd, THexError::Checksum, 2},
        {"non-hex digit in data", ":02000000011GFB", THexError::IllegalFormat, 1},
        {"non-hex digit in count", ":0G000000FB", THexError::IllegalFormat, 1},
        {"non-hex digit in checksum", ":00000001FG", THexError::IllegalFormat, 1},
        // A slip in the count of a line of pairs: its checksum tells.
        {"count longer than its line", ":05000000AABBCC5E\r\n" + kEnd, THexError::Checksum, 1},
        {"count shorter than its line", ":01000000AABBCC\r\n" + kEnd, THexError::Checksum, 1},
        // Pairs that sum to 0 under a count of another length, a line cut
        // off by the image's end, an odd digit: of another shape.
        {"count longer than its line, the sum right", ":05000000AABBCCCA\r\n" + kEnd, THexError::IllegalFormat, 1},
        {"count longer than the image", ":05000000AABBCC5E", THexError::IllegalFormat, 1},
        {"a digit short", ":03000000AABBCC5\r\n" + kEnd, THexError::IllegalFormat, 1},
        {"text behind the checksum", data + " x\n" + kEnd, THexError::IllegalFormat, 1},
        {"no start code", "020000000102FB", THexError::IllegalFormat, 1},
        {"byte-order mark", "\xEF\xBB\xBF" + data, THexError::IllegalFormat, 1},
        {"binary junk", std::string("\x00\xFF\x3A\x01\x80junk", 9), THexError::IllegalFormat, 1},
        {"data at 128 KiB", Record(0x04, 0, {0x00, 0x02}) + "\n" + data, THexError::AddressOutOfRange, 2},
        {"data running over 128 KiB", Record(0x04, 0, {0x00, 0x01}) + "\n" + Record(0x00, 0xFFFF, {1, 2}),
         THexError::AddressOutOfRange, 2},
        {"segment base reaching 128 KiB", Record(0x02, 0, {0x20, 0x00}) + "\n" + data,
         THexError::AddressOutOfRange, 2},
        {"EEPROM section", data + "\n:020000040081" "79\n" + Record(0x00, 0, {0xAA}),
         THexError::AddressOutOfRange, 3},
        {"linear base without two bytes", Record(0x04, 0, {0x00}), THexError::IllegalFormat, 1},
        {"segment base without two bytes", Record(0x02, 0, {0, 0, 0}), THexError::IllegalFormat, 1},
    };
    for (const BadImage& c : cases) {
        const THexCheck check = Check(c.text);
        EXPECT_EQ(check.error, c.error) << c.name;
        EXPECT_EQ(check.recordNumber, c.recordNumber) << c.name;
    }
}

TEST(HexImageCheck, AcceptsEveryWellFormedLayout)
{
    const std::string data = Record(0x00, 0x0010, {0x12, 0x34});
    const std::pair<const char*, std::string> cases[] = {
        {"empty image", ""},
        {"no end record", data + "\r\n" + data},
        {"last line without a line end", data + "\n" + kEnd},
        {"CR line ends", data + "\r" + data + "\r" + kEnd + "\r"},
        {"LF line ends", data + "\n" + data + "\n" + kEnd + "\n"},
        {"CR LF line ends", data + "\r\n" + data + "\r\n" + kEnd + "\r\n"},
        {"blanks and tabs before the line end", data + " \t \r\n" + kEnd + "\t"},
        {"lower-case digits", ":0400100012ab56cd0c\n" + kEnd},
        {"last flash byte", Record(0x04, 0, {0x00, 0x01}) + "\n" + Record(0x00, 0xFFFF, {0x42})},
        {"empty data record far out", Record(0x04, 0, {0xFF, 0xFF}) + "\n" + Record(0x00, 0xFFFF, {})},
        {"types 03, 05 and unknown skipped",
         Record(0x03, 0, {1, 2, 3, 4}) + "\n" + Record(0x05, 0, {1, 2, 3, 4}) + "\n" + Record(0x42, 0, {9})},
        {"the base is reset by a later record",
         Record(0x04, 0, {0x00, 0x81}) + "\n" + Record(0x02, 0, {0x00, 0x00}) + "\n" + data},
        {"junk behind the end record", data + "\n" + kEnd + "\r\n\r\nnot hex \x1A"},
        {"cut-off record behind the end record", kEnd + "\n:1000"},
    };
    for (const auto& [name, text] : cases) {
        const THexCheck check = Check(text);
        EXPECT_TRUE(check.Ok()) << name << ": " << HexErrorText(check.error) << " at " << check.recordNumber;
    }
}

TEST(HexImageCheck, RecordCutOffByTheImageEndIsIllegalAtEveryLength)
{
    const std::string first = Record(0x00, 0x0000, {0xAA, 0xBB}) + "\r\n";
    const std::string full = ":0400100012345678D8";
    for (std::size_t cut = 1; cut < full.size(); ++cut) {
        const THexCheck check = Check(first + full.substr(0, cut));
        EXPECT_EQ(check.error, THexError::IllegalFormat) << "cut at " << cut;
        EXPECT_EQ(check.recordNumber, 2u) << "cut at " << cut;
    }
    EXPECT_TRUE(Check(first + full).Ok());
}

TEST(HexImageCheck, HandlesImagesOfManyMegabytes)
{
    std::string block; // 4096 records covering 64 KiB; repeated, they name bytes again
    for (std::uint32_t i = 0; i < 4096; ++i)
        block += Record(0x00, static_cast<std::uint16_t>(i * 16), std::vector<std::uint8_t>(16, 0x5A)) + "\r\n";
    std::string valid;
    while (valid.size() < 30u << 20) valid += block;
    EXPECT_TRUE(Check(valid).Ok());

    valid[valid.size() - 5] = 'X'; // a digit of the last record
    const THexCheck check = Check(valid);
    EXPECT_EQ(check.error, THexError::IllegalFormat);
    EXPECT_EQ(check.recordNumber, valid.size() / 45);
}

// --- The reader ---------------------------------------------------------------

std::vector<THexRecord> ReadAll(const std::string& text, THexRecordReader* finalState = nullptr)
{
    const ExactImage image(text);
    THexRecordReader reader(image.data(), image.size());
    std::vector<THexRecord> records;
    THexRecord record;
    while (reader.HasRecord()) {
        EXPECT_EQ(reader.Read(record), THexError::None);
        records.push_back(record);
    }
    if (finalState) *finalState = reader;
    return records;
}

TEST(HexRecordReader, PlacesDataBehindTheLastBaseAndStopsAtTheEndRecord)
{
    const std::string text = Record(0x02, 0, {0x10, 0x00}) + "\n"  // base 0x10000
                             + ":0400100012345678D8\n"             // at 0x10010
                             + ":020000040001F9\n"                  // base 0x10000 again
                             + Record(0x04, 0, {0x00, 0x00}) + "\n" // base 0
                             + ":03002000AABBCCAC\n" + kEnd + "\n" + ":0100000000FF\n";
    THexRecordReader reader(nullptr, 0);
    const std::vector<THexRecord> records = ReadAll(text, &reader);
    ASSERT_EQ(records.size(), 6u);
    EXPECT_EQ(records[1].type, kHexData);
    EXPECT_EQ(records[1].firstByte, 0x10010u);
    EXPECT_EQ(records[1].count, 4);
    EXPECT_EQ(records[1].data[3], 0x78);
    EXPECT_EQ(records[4].firstByte, 0x20u);
    EXPECT_EQ(records[5].type, kHexEnd);
    EXPECT_EQ(reader.RecordNumber(), 6u);
    EXPECT_EQ(reader.Offset(), text.size() - std::string(":0100000000FF\n").size());
}

TEST(HexRecordReader, StopsForGoodAtABadRecord)
{
    const ExactImage image(":0400100012345678D8\n:0100\n" + kEnd);
    THexRecordReader reader(image.data(), image.size());
    THexRecord record;
    EXPECT_EQ(reader.Read(record), THexError::None);
    EXPECT_EQ(reader.Offset(), 20u);
    EXPECT_EQ(reader.Read(record), THexError::IllegalFormat);
    EXPECT_FALSE(reader.HasRecord());
    EXPECT_EQ(reader.RecordNumber(), 2u);
}

struct WordCase {
    const char* record;
    std::vector<THexWord> words;
};

TEST(HexRecordWords, NameEachByteAtItsOwnAddressWithFfInTheOtherHalf)
{
    const WordCase cases[] = {
        {":0400100012345678D8", {{8, 0x1234, 0xFFFF}, {9, 0x5678, 0xFFFF}}},
        {":03002000AABBCCAC", {{0x10, 0xAABB, 0xFFFF}, {0x11, 0xCCFF, 0xFF00}}},
        {":02000100AABB98", {{0, 0xFFAA, 0x00FF}, {1, 0xBBFF, 0xFF00}}},
        {":0100050042B8", {{2, 0xFF42, 0x00FF}}},
        {":0000000000", {}},
    };
    for (const WordCase& c : cases) {
        const std::vector<THexRecord> records = ReadAll(c.record);
        ASSERT_EQ(records.size(), 1u) << c.record;
        THexWord words[kHexMaxWords];
        const std::size_t count = SplitIntoWords(records[0], words);
        ASSERT_EQ(count, c.words.size()) << c.record;
        for (std::size_t i = 0; i < count; ++i) {
            EXPECT_EQ(words[i].address, c.words[i].address) << c.record << " word " << i;
            EXPECT_EQ(words[i].value, c.words[i].value) << c.record << " word " << i;
            EXPECT_EQ(words[i].namedMask, c.words[i].namedMask) << c.record << " word " << i;
        }
    }
}

TEST(HexRecordWords, LongestRecordAtAnOddAddressFits)
{
    std::vector<std::uint8_t> data(255);
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i);
    const std::vector<THexRecord> records = ReadAll(Record(0x00, 0x0101, data));
    ASSERT_EQ(records.size(), 1u);
    THexWord words[kHexMaxWords];
    ASSERT_EQ(SplitIntoWords(records[0], words), 128u);
    EXPECT_EQ(words[0].address, 0x80);
    EXPECT_EQ(words[0].value, 0xFF00);
    EXPECT_EQ(words[127].address, 0x80 + 127);
    EXPECT_EQ(words[127].value, 0xFDFE);
    EXPECT_EQ(words[127].namedMask, 0xFFFF);
}

} // namespace
