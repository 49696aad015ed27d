#include "avr_chips.h"
#include "board_fixture.h"
#include "flipping_port.h"
#include "communic_passes.h"
#include "exact_image.h"
#include "hex_decode.h"
#include "hex_record_text.h"
#include "sim/simulated_ft232r.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <numeric>
#include <string>
#include <vector>

using hextest::ExactImage;
using hextest::Record;

namespace {

const std::string kVerifyOk = "Verify ok, programming successfull!";
const std::string kVerifyFailed = "There were differences, programming failed";
const std::string kEnd = ":00000001FF";

bool Program(BoardFixture& f, const std::string& text)
{
    const ExactImage image(text);
    return ProgramHexImage(&f.link, image.data(), image.size());
}

bool Verify(BoardFixture& f, const std::string& text)
{
    const ExactImage image(text);
    return VerifyHexImage(&f.link, image.data(), image.size());
}

// Every flash byte equals the named one, or 0xFF where nothing is named.
void ExpectFlashHolds(const BoardFixture& f, const std::map<std::uint32_t, std::uint8_t>& named,
                      const std::string& what)
{
    const std::vector<std::uint8_t>& flash = f.board.Flash();
    std::size_t wrong = 0;
    for (std::size_t address = 0; address < flash.size(); ++address) {
        const auto it = named.find(static_cast<std::uint32_t>(address));
        const std::uint8_t expected = it == named.end() ? 0xFF : it->second;
        if (flash[address] != expected && ++wrong <= 5)
            ADD_FAILURE() << what << ": byte 0x" << std::hex << address << " holds 0x" << int{flash[address]}
                          << ", expected 0x" << int{expected};
    }
    EXPECT_EQ(wrong, 0u) << what;
}

std::size_t CountProgrammingEnables(const BoardFixture& f)
{
    const auto& all = f.board.Instructions();
    return static_cast<std::size_t>(std::count_if(all.begin(), all.end(), [](const auto& instruction) {
        return instruction.bytes[0] == 0xAC && instruction.bytes[1] == 0x53;
    }));
}

// --- Fixtures round trip ----------------------------------------------------------

class FixtureRoundTrip : public ::testing::TestWithParam<std::string> {};

TEST_P(FixtureRoundTrip, ProgramsVerifiesAndLeavesTheRestErased)
{
    const std::string text = hextest::ReadFile(std::string(TARNWICK_FIXTURES_DIR) + "/" + GetParam());
    const hextest::DecodedImage expected = hextest::DecodeWellFormed(text);
    ASSERT_FALSE(expected.bytes.empty());
    BoardFixture f;

    ASSERT_TRUE(Program(f, text)) << f.reporter.LastStatus();
    EXPECT_EQ(f.reporter.LastStatus(), "Programming ok");
    EXPECT_TRUE(f.board.Violations().empty()) << "an instruction came less than 4 ms after a byte write";
    EXPECT_EQ(CountProgrammingEnables(f), expected.dataRecords) << "Programming Enable per data record";
    ExpectFlashHolds(f, expected.bytes, GetParam());

    f.reporter.statuses.clear();
    ASSERT_TRUE(Verify(f, text));
    EXPECT_EQ(f.reporter.statuses, (std::vector<std::string>{"Verifying...", kVerifyOk}));
}

std::vector<std::string> FixtureNames()
{
    std::vector<std::string> names;
    for (const char* program : {"blink", "table", "odddata"}) {
        names.push_back(std::string(program) + ".hex");
        for (const char* layout : {"lf", "cr", "crlf", "rec16", "rec32", "lower", "type04", "oddaddr"})
            names.push_back(std::string("variants/") + program + "." + layout + ".hex");
    }
    return names;
}

INSTANTIATE_TEST_SUITE_P(Fixtures, FixtureRoundTrip, ::testing::ValuesIn(FixtureNames()),
                         [](const auto& info) {
                             std::string name = info.param;
                             for (char& c : name)
                                 if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                             return name;
                         });

// --- Where the bytes go -----------------------------------------------------------

struct Placement {
    const char* name;
    std::string text;
    std::map<std::uint32_t, std::uint8_t> bytes;
    std::size_t flashWords = 1024;
};

TEST(HexPasses, PutEveryDataByteAtItsOwnAddress)
{
    const Placement cases[] = {
        {"two words", ":0400100012345678D8", {{0x10, 0x12}, {0x11, 0x34}, {0x12, 0x56}, {0x13, 0x78}}},
        {"odd count", ":03002000AABBCCAC", {{0x20, 0xAA}, {0x21, 0xBB}, {0x22, 0xCC}}},
        {"odd address", ":02000100AABB98", {{0x01, 0xAA}, {0x02, 0xBB}}},
        {"one byte", ":0100050042B8\r\n" + kEnd, {{0x05, 0x42}}},
        {"linear base", ":020000040001F9\n" + Record(0x00, 0x0002, {0x11, 0x22, 0x33}) + "\n" + kEnd,
         {{0x10002, 0x11}, {0x10003, 0x22}, {0x10004, 0x33}}, 65536},
        {"segment base, last base wins",
         ":020000040001F9\n" + Record(0x02, 0, {0x1F, 0xFF}) + "\n" + Record(0x00, 0x000E, {0xA5, 0x5A}),
         {{0x1FFFE, 0xA5}, {0x1FFFF, 0x5A}}, 65536},
        {"LF line ends, record by record",
         Record(0x00, 0x0000, {1, 2}) + "\n" + Record(0x00, 0x0040, {3, 4}) + "\n" + kEnd + "\n",
         {{0x00, 1}, {0x01, 2}, {0x40, 3}, {0x41, 4}}},
        {"nothing behind the end record",
         ":0400100012345678D8\r\n" + kEnd + "\r\n:0100000000FF\r\n\r\nnot hex\r\n:10",
         {{0x10, 0x12}, {0x11, 0x34}, {0x12, 0x56}, {0x13, 0x78}}},
        {"no end record", ":0400100012345678D8\r\n", {{0x10, 0x12}, {0x11, 0x34}, {0x12, 0x56}, {0x13, 0x78}}},
    };
    for (const Placement& c : cases) {
        BoardFixture f(c.flashWords);
        EXPECT_TRUE(Program(f, c.text)) << c.name;
        EXPECT_EQ(f.reporter.LastStatus(), "Programming ok") << c.name;
        ExpectFlashHolds(f, c.bytes, c.name);
        EXPECT_TRUE(Verify(f, c.text)) << c.name;
        EXPECT_EQ(f.reporter.LastStatus(), kVerifyOk) << c.name;
    }
}

TEST(HexPasses, OneByteRecordWritesItsWordWithFfInTheOtherHalf)
{
    BoardFixture f;
    ASSERT_TRUE(Program(f, ":0100050042B8"));
    const auto& sent = f.board.Instructions();
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent[0].bytes, (std::array<std::uint8_t, 4>{0xAC, 0x53, 0x00, 0x00}));
    EXPECT_EQ(sent[1].bytes, (std::array<std::uint8_t, 4>{0x48, 0x00, 0x02, 0x42}));
    EXPECT_EQ(sent[2].bytes, (std::array<std::uint8_t, 4>{0x40, 0x00, 0x02, 0xFF}));
    EXPECT_EQ(f.reporter.statuses, (std::vector<std::string>{"Writing, please wait...", "Programming ok"}));
}

TEST(HexPasses, EmptyDataRecordEnablesAndShowsStatusButTransfersNothing)
{
    BoardFixture f;
    ASSERT_TRUE(Program(f, ":00001000F0\r\n" + kEnd));
    ASSERT_EQ(f.board.Instructions().size(), 1u);
    EXPECT_EQ(f.board.Instructions()[0].bytes[0], 0xAC);
    EXPECT_EQ(f.reporter.statuses, (std::vector<std::string>{"Writing, please wait...", "Programming ok"}));

    ASSERT_TRUE(Verify(f, ":00001000F0\r\n" + kEnd));
    EXPECT_EQ(f.board.Instructions().size(), 1u) << "verification reads nothing for it";
}

TEST(HexPasses, EmptyImageSendsNothingAndLeavesTheBarAlone)
{
    BoardFixture f;
    EXPECT_TRUE(Program(f, ""));
    EXPECT_TRUE(Verify(f, ""));
    EXPECT_TRUE(f.board.Instructions().empty());
    EXPECT_TRUE(f.reporter.progress.empty());
    EXPECT_EQ(f.reporter.statuses, (std::vector<std::string>{"Programming ok", "Verifying...", kVerifyOk}));
}

TEST(HexPasses, OnlyAnEndRecordSetsTheBarToZeroAndWritesNothing)
{
    BoardFixture f;
    EXPECT_TRUE(Program(f, kEnd + "\r\n"));
    EXPECT_TRUE(f.board.Instructions().empty());
    EXPECT_EQ(f.reporter.progress, std::vector<int>{0});
    EXPECT_EQ(f.reporter.LastStatus(), "Programming ok");
}

// --- Differences -------------------------------------------------------------------

const std::string kBlink = ":100000000AC00FC00EC00DC00CC00BC00AC009C092\r\n" + kEnd + "\r\n";

TEST(HexPasses, VerificationReportsEveryDifferenceThenOneVerdict)
{
    BoardFixture f;
    f.board.SetStuckBit(0, 0); // byte 0x0A reads 0x0B
    ASSERT_TRUE(Program(f, kBlink));
    f.board.MutableFlash()[6] = 0xFF; // word 3 left as the erase left it
    f.board.MutableFlash()[7] = 0xFF;

    f.reporter.statuses.clear();
    EXPECT_TRUE(Verify(f, kBlink));
    EXPECT_EQ(f.reporter.statuses, (std::vector<std::string>{
                                       "Verifying...",
                                       "Difference at word address 0: In chip: bc0, should be: ac0",
                                       "Difference at word address 3: In chip: ffff, should be: dc0",
                                       kVerifyFailed,
                                   }));
}

TEST(HexPasses, VerificationComparesOnlyTheBytesTheFileNames)
{
    const std::string text = ":03002000AABBCCAC";
    BoardFixture f;
    ASSERT_TRUE(Program(f, text));
    f.board.MutableFlash()[0x23] = 0x00; // not named by the file
    EXPECT_TRUE(Verify(f, text));
    EXPECT_EQ(f.reporter.LastStatus(), kVerifyOk);

    f.board.MutableFlash()[0x22] = 0xC8;
    f.reporter.statuses.clear();
    EXPECT_TRUE(Verify(f, text));
    EXPECT_EQ(f.reporter.statuses, (std::vector<std::string>{
                                       "Verifying...",
                                       "Difference at word address 11: In chip: c800, should be: ccff",
                                       kVerifyFailed,
                                   }));
}

// Behind an FT232R the verification reads records together, in fewer
// transfers than records, and says exactly what it says on the modem
// lines: each difference and each word not echoed with its record, the
// pass ended at the first failed echo where every echo counts, and the
// records gathered before a bad one compared before it is reported.
TEST(HexPasses, BehindAnFt232rTheVerificationSaysWhatItSaysOnTheModemLines)
{
    std::string text;
    for (std::uint16_t address = 0; address < 0x100; address += 0x10) {
        std::vector<std::uint8_t> data(16);
        std::iota(data.begin(), data.end(), static_cast<std::uint8_t>(address));
        text += Record(0x00, address, data) + "\r\n";
    }
    const std::string good = text + kEnd + "\r\n";
    const std::string badAtTheEnd = text + ":0400200012345678D9\r\n";
    const struct {
        const char* what;
        const std::string& image;
        bool everyEchoCounts;
    } cases[] = {{"differences", good, false}, {"every echo counts", good, true}, {"a bad record", badAtTheEnd, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> said[2];
        for (const bool behindFt232r : {false, true}) {
            BoardFixture f;
            ASSERT_TRUE(Program(f, good));
            f.board.MutableFlash()[0x13] = 0x00; // in the second record
            f.board.MutableFlash()[0xE0] = 0x00; // in the fifteenth
            f.board.MisEchoNext(0x20, 70);       // a read of the fifth record
            SimulatedFt232r adapter(f.board);
            if (behindFt232r) {
                f.port.reset();
                f.port = adapter.Open();
                f.link.Port = f.port.get();
                ASSERT_TRUE(EnableProgramming(&f.link)); // the new connection reset the chip
            }
            f.link.EveryEchoCounts = c.everyEchoCounts;
            f.reporter.statuses.clear();
            const std::size_t transfersBefore = adapter.Transfers();
            Verify(f, c.image);
            said[behindFt232r] = f.reporter.statuses;
            if (behindFt232r) {
                EXPECT_LT(adapter.Transfers() - transfersBefore, 16u) << "a transfer or more for each record";
            }
            f.port.reset(); // before the adapter it came from
        }
        EXPECT_EQ(said[1], said[0]);
        EXPECT_GE(said[0].size(), c.everyEchoCounts ? 3u : 5u);
    }
}

// --- A chip that stops answering ----------------------------------------------------

TEST(HexPasses, FailedWritesAreReportedAndThePassGoesOn)
{
    BoardFixture f;
    f.board.StopEchoingAfter(1); // Programming Enable still answers
    EXPECT_TRUE(Program(f, Record(0x05, 0, {0, 0, 0, 0}) + "\r\n:0400100012345678D8\r\n" + kEnd));
    EXPECT_EQ(f.reporter.statuses, (std::vector<std::string>{
                                       "Writing, please wait...",
                                       "Line 2: Communication error",
                                       "Line 2: Communication error",
                                       "Programming ok",
                                   }));
}

TEST(HexPasses, FailedReadIsReportedAndWhatItGatheredIsCompared)
{
    const std::string text = ":02000000AABB99";
    BoardFixture f;
    ASSERT_TRUE(Program(f, text));
    f.board.StopEchoingAfter(0);
    f.reporter.statuses.clear();
    EXPECT_TRUE(Verify(f, text));
    EXPECT_EQ(f.reporter.statuses, (std::vector<std::string>{
                                       "Verifying...",
                                       "Line 1: Communications error",
                                       "Difference at word address 0: In chip: bb, should be: aabb",
                                       kVerifyFailed,
                                   }));
}

TEST(HexPasses, NoAnswerToProgrammingEnableEndsThePassAtOnce)
{
    BoardFixture f;
    f.board.StopEchoingAfter(3); // enable and one word of the first record
    const std::string text = ":02000000AABB99\r\n:0400100012345678D8\r\n" + kEnd;
    EXPECT_FALSE(Program(f, text));
    EXPECT_EQ(f.reporter.statuses, (std::vector<std::string>{
                                       "Writing, please wait...",
                                       "Line 0: Chip detection failed.",
                                   }));
    EXPECT_EQ(f.board.Instructions().size(), 4u) << "nothing written for the second record";
    ExpectFlashHolds(f, {{0x00, 0xAA}, {0x01, 0xBB}}, "first record only");
}

// --- Bad files ------------------------------------------------------------------

struct BadFile {
    const char* name;
    std::string text;
    std::string status;
};

std::string Junk(std::size_t size)
{
    std::string junk(size, '\0');
    std::uint32_t state = 12345;
    for (char& c : junk) {
        state = state * 1103515245u + 12345u;
        c = static_cast<char>(state >> 24);
    }
    junk[0] = '\x7F'; // whatever follows, the first record has no start code
    return junk;
}

TEST(HexPasses, BadFileIsRefusedWithItsRecordNumberBeforeAnythingIsSent)
{
    const std::string good = ":0400100012345678D8\r\n";
    const BadFile cases[] = {
        {"empty line", good + "\r\n" + kEnd, "Line 2: Illegal file format"},
        {"wrong checksum", good + good + ":0400200012345678D9\r\n" + kEnd, "Line 3: Checksum error"},
        {"cut off by the image end", good + ":04002000123456", "Line 2: Illegal file format"},
        {"non-hex digit", good + ":04002000123456781G\r\n", "Line 2: Illegal file format"},
        {"count longer than its line", good + ":0800200012345678D0\r\n" + kEnd, "Line 2: Checksum error"},
        {"binary junk", Junk(300), "Line 1: Illegal file format"},
        {"30 MiB of junk", Junk(30u << 20), "Line 1: Illegal file format"},
        {"beyond 128 KiB", good + ":020000040002F8\r\n" + good, "Line 3: Address out of range"},
        {"data running over 128 KiB", good + ":020000040001F9\r\n" + Record(0x00, 0xFFFF, {1, 2}),
         "Line 3: Address out of range"},
        {"EEPROM section", good + ":02000004008179\r\n" + Record(0x00, 0, {0x12, 0x34}), "Line 3: Address out of range"},
    };
    for (const BadFile& c : cases) {
        BoardFixture f(65536);
        EXPECT_FALSE(Program(f, c.text)) << c.name;
        EXPECT_EQ(f.reporter.statuses, std::vector<std::string>{c.status}) << c.name;
        EXPECT_TRUE(f.board.Instructions().empty()) << c.name;
        EXPECT_TRUE(f.reporter.progress.empty()) << c.name;
        ExpectFlashHolds(f, {}, c.name);

        f.reporter.statuses.clear();
        EXPECT_FALSE(Verify(f, c.text)) << c.name;
        EXPECT_EQ(f.reporter.LastStatus(), c.status) << c.name << ": no verdict";
    }
}

// --- Progress ---------------------------------------------------------------------

// 1000 bytes: an empty data record (13 bytes with CR LF), 21 records of 16
// bytes (45 each), one of 9 bytes (31) and the end record (11, no line end).
std::string ThousandByteImage()
{
    std::string text = ":0000000000\r\n";
    for (int i = 0; i < 21; ++i)
        text += Record(0x00, static_cast<std::uint16_t>(i * 16), std::vector<std::uint8_t>(16, 0x33)) + "\r\n";
    text += Record(0x00, 0x0200, std::vector<std::uint8_t>(9, 0x44)) + "\r\n";
    return text + kEnd;
}

TEST(HexPasses, ProgressShowsWhereEachRecordStartsAndRestartsForVerification)
{
    const std::string text = ThousandByteImage();
    ASSERT_EQ(text.size(), 1000u);
    BoardFixture f;
    ASSERT_TRUE(Program(f, text));
    const std::vector<int> programming = f.reporter.progress;
    ASSERT_EQ(programming.size(), 24u);
    EXPECT_EQ(programming[0], 0);
    EXPECT_EQ(programming[1], 2);  // 100 - 987 * 100 / 1000
    EXPECT_EQ(programming[2], 6);  // 100 - 942 * 100 / 1000
    EXPECT_EQ(programming[22], 96); // 100 - 42 * 100 / 1000, the 9-byte record
    EXPECT_EQ(programming[23], 99); // the end record, 11 bytes before the end

    f.reporter.progress.clear();
    ASSERT_TRUE(Verify(f, text));
    EXPECT_EQ(f.reporter.progress, programming);
}

TEST(HexPasses, ProgressStaysRightForImagesPast21Megabytes)
{
    struct Case {
        const char* what;
        std::size_t dataBytes; // of each skipped record
        std::size_t records;
    };
    const Case cases[] = {
        // 1.5 million records of 20 bytes: 30,000,000 bytes, where
        // remaining * 100 no longer fits a signed 32-bit number.
        {"30 MB", 4, 1500000},
        // 100,000 records of 522 bytes: 52,200,000 bytes, where it no
        // longer fits an unsigned one either.
        {"52 MB", 255, 100000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string skipped = Record(0x05, 0, std::vector<std::uint8_t>(c.dataBytes, 0)) + "\n";
        std::string text;
        text.reserve(c.records * skipped.size());
        for (std::size_t i = 0; i < c.records; ++i) text += skipped;

        BoardFixture f;
        ASSERT_TRUE(Program(f, text));
        const std::vector<int>& progress = f.reporter.progress;
        ASSERT_EQ(progress.size(), c.records);
        EXPECT_EQ(progress[0], 0);
        EXPECT_EQ(progress[1], 1); // 100 - (99.99...% of the image) * 100 / size, truncated
        EXPECT_EQ(progress[c.records / 4], 25);
        EXPECT_EQ(progress[c.records / 2], 50);
        EXPECT_EQ(progress[c.records - 1], 100); // within the last hundredth
        EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
        EXPECT_TRUE(f.board.Instructions().empty());
    }
}

} // namespace

// --- Flash past 64 Ki words -------------------------------------------------------

// A chip of 128 Ki words in pages of 128, as the ATmega2560: the passes
// choose the block with Load Extended Address Byte before the first page
// write and the first read in each, and again whenever the block changes.
TEST(HexPasses, FlashPastSixtyFourKiWordsIsReachedThroughTheExtendedAddress)
{
    static constexpr TAvrChip kBig{"big", "", {0x1E, 0x98, 0x01}, {131072, 128, 4500}, {}, {}, {}, 9000, {}, {},
                                   TFuseFormat::Standard};
    const SimulatedChip big{"", "big", {0x1E, 0x98, 0x01}, 131072, 128, 4500000, false};
    BoardFixture f(big);
    f.link.Chip = &kBig;
    // The first page, the pages just below and just above 64 Ki words, and
    // the last page; the image's bytes through type-04 records.
    std::string text = Record(0x00, 0x0000, {0x01, 0x02, 0x03, 0x04}) + "\n";
    text += Record(0x04, 0x0000, {0x00, 0x01}) + "\n"; // bytes from 0x10000
    text += Record(0x00, 0xFF00, {0x11, 0x12, 0x13, 0x14}) + "\n"; // word 0xFF80, the page below the line
    text += Record(0x00, 0xFFFE, {0x21, 0x22}) + "\n";             // its last word, 0xFFFF
    text += Record(0x04, 0x0000, {0x00, 0x02}) + "\n";
    text += Record(0x00, 0x0000, {0x31, 0x32}) + "\n"; // word 0x10000, the page above it
    text += Record(0x04, 0x0000, {0x00, 0x03}) + "\n";
    text += Record(0x00, 0xFFFE, {0x41, 0x42}) + "\n"; // the last word, 0x1FFFF
    text += kEnd + "\n";
    ASSERT_TRUE(Program(f, text));
    ASSERT_TRUE(Verify(f, text)) << f.reporter.LastStatus();
    EXPECT_EQ(f.reporter.LastStatus(), kVerifyOk);
    ExpectFlashHolds(f,
                     {{0x00000, 0x01}, {0x00001, 0x02}, {0x00002, 0x03}, {0x00003, 0x04}, {0x1FF00, 0x11},
                      {0x1FF01, 0x12}, {0x1FF02, 0x13}, {0x1FF03, 0x14}, {0x1FFFE, 0x21}, {0x1FFFF, 0x22},
                      {0x20000, 0x31}, {0x20001, 0x32}, {0x3FFFE, 0x41}, {0x3FFFF, 0x42}},
                     "both sides of 64 Ki words");
    EXPECT_TRUE(f.board.Violations().empty());

    // The blocks chosen, in order: writing 0, 1 (twice a page there); then
    // reading 0 again, 1.
    std::vector<std::uint8_t> blocks;
    for (const auto& instruction : f.board.Instructions())
        if (instruction.bytes[0] == 0x4D) blocks.push_back(instruction.bytes[2]);
    EXPECT_EQ(blocks, (std::vector<std::uint8_t>{0, 1, 0, 1}));
}

// On every chip of 64 Ki words or less the instructions stay as they were:
// no Load Extended Address Byte.
TEST(HexPasses, NoExtendedAddressOnSmallerChips)
{
    for (const char* name : {"90s2313", "tiny4313"}) {
        SCOPED_TRACE(name);
        BoardFixture f(*FindSimulatedChip(name));
        f.link.Chip = IdentifyChip(FindSimulatedChip(name)->signature).Chip;
        const std::string text = Record(0x00, 0x0000, {0x01, 0x02, 0x03, 0x04}) + "\n" + kEnd + "\n";
        ASSERT_TRUE(Program(f, text));
        ASSERT_TRUE(Verify(f, text));
        for (const auto& instruction : f.board.Instructions()) EXPECT_NE(instruction.bytes[0], 0x4D);
    }
}

// A Load Extended Address Byte the chip did not echo may have chosen
// another block: the page is not written there, and the block is sent
// again before the next word.
TEST(HexPasses, AnExtendedAddressNotEchoedIsSentAgainAndNothingIsWrittenWithoutIt)
{
    static constexpr TAvrChip kBig{"big", "", {0x1E, 0x98, 0x01}, {131072, 128, 4500}, {}, {}, {}, 9000, {}, {}};
    const SimulatedChip big{"", "big", {0x1E, 0x98, 0x01}, 131072, 128, 4500000, false};
    BoardFixture f(big);
    f.link.Chip = &kBig;
    // Instruction 1, the block's number, misread in its last answer bit.
    f.port.reset(); // the board takes one connection at a time
    FlippingPort flipped(f.board.Connect(), FlippingPort::Line::Cts, 32 + 31);
    f.link.Port = &flipped;
    ASSERT_TRUE(EnableProgramming(&f.link));
    EXPECT_FALSE(WriteProgramPage(&f.link, 0x10000));
    EXPECT_EQ(f.link.ExtendedAddressSent, -1);
    EXPECT_TRUE(WriteProgramPage(&f.link, 0x10000));
    std::vector<std::array<std::uint8_t, 4>> sent;
    for (const auto& instruction : f.board.Instructions()) sent.push_back(instruction.bytes);
    EXPECT_EQ(sent, (std::vector<std::array<std::uint8_t, 4>>{
                        {0xAC, 0x53, 0x00, 0x00}, {0x4D, 0x00, 0x01, 0x00}, {0x4D, 0x00, 0x01, 0x00}, {0x4C, 0x00, 0x00, 0x00}}));
}

// Behind an FT232R the page write goes out in the stream with the Load
// Extended Address Byte before it, whatever that one's echo: where every
// echo counts, the page still counts as failed, the pass stops there, and
// the block is sent again before the next page.
TEST(HexPasses, BehindAnFt232rAPageWrittenAfterAnExtendedAddressNotEchoedCountsAsFailed)
{
    BoardFixture f(*FindSimulatedChip("mega2560"));
    f.port.reset();
    SimulatedFt232r adapter(f.board);
    const auto port = adapter.Open();
    ASSERT_NE(port, nullptr);
    f.link.Port = port.get();
    f.link.Chip = IdentifyChip(FindSimulatedChip("mega2560")->signature).Chip;
    ASSERT_NE(f.link.Chip, nullptr);
    f.link.EveryEchoCounts = true;
    ASSERT_TRUE(EnableProgramming(&f.link));
    f.board.MisEchoNext(0x4D);
    EXPECT_FALSE(WriteProgramPage(&f.link, 0x10000));
    EXPECT_EQ(f.link.ExtendedAddressSent, -1);
    EXPECT_TRUE(WriteProgramPage(&f.link, 0x10000));
    std::vector<std::array<std::uint8_t, 4>> sent;
    for (const auto& instruction : f.board.Instructions()) sent.push_back(instruction.bytes);
    EXPECT_EQ(sent, (std::vector<std::array<std::uint8_t, 4>>{{0xAC, 0x53, 0x00, 0x00},
                                                              {0x4D, 0x00, 0x01, 0x00},
                                                              {0x4C, 0x00, 0x00, 0x00}, // out all the same
                                                              {0x4D, 0x00, 0x01, 0x00},
                                                              {0x4C, 0x00, 0x00, 0x00}}));

    // The pass: the record of the page past 64 Ki words is reported and
    // nothing after it is written.
    f.board.ClearHistory();
    f.link.ExtendedAddressSent = 0;
    f.board.MisEchoNext(0x4D);
    std::string text = Record(0x04, 0x0000, {0x00, 0x02}) + "\n";
    text += Record(0x00, 0x0000, {0x31, 0x32}) + "\n";             // word 0x10000
    text += Record(0x00, 0x1000, {0x41, 0x42}) + "\n" + kEnd + "\n"; // word 0x10800, a later page
    EXPECT_FALSE(Program(f, text));
    EXPECT_EQ(f.reporter.LastStatus(), "Line 2: Communication error");
    EXPECT_EQ(std::count_if(f.board.Instructions().begin(), f.board.Instructions().end(),
                            [](const auto& instruction) { return instruction.bytes[0] == 0x4C; }),
              1);
}

// At the default hold a page load the chip does not echo is reported with
// the page's record, and the pass goes on: the verification reads every
// word back.
TEST(HexPasses, APageLoadNotEchoedAtTheDefaultHoldIsReportedAndThePassGoesOn)
{
    BoardFixture f(*FindSimulatedChip("tiny2313"));
    f.link.Chip = IdentifyChip(FindSimulatedChip("tiny2313")->signature).Chip;
    ASSERT_NE(f.link.Chip, nullptr);
    // A page of 16 words in each record: bytes 01, 02, ... then 41, 42, ...
    std::vector<std::uint8_t> first(32);
    std::vector<std::uint8_t> second(32);
    std::iota(first.begin(), first.end(), std::uint8_t{0x01});
    std::iota(second.begin(), second.end(), std::uint8_t{0x41});
    const std::string text = Record(0x00, 0x0000, first) + "\n" + Record(0x00, 0x0020, second) + "\n" + kEnd + "\n";
    f.board.MisEchoNext(0x48, 3); // the high byte of the first page's fourth word
    ASSERT_TRUE(Program(f, text));
    EXPECT_EQ(std::count(f.reporter.statuses.begin(), f.reporter.statuses.end(), "Line 1: Communication error"), 1);
    EXPECT_EQ(std::count(f.reporter.statuses.begin(), f.reporter.statuses.end(), "Line 2: Communication error"), 0);
    EXPECT_EQ(f.reporter.LastStatus(), "Programming ok");
    EXPECT_EQ(std::count_if(f.board.Instructions().begin(), f.board.Instructions().end(),
                            [](const auto& instruction) { return instruction.bytes[0] == 0x4C; }),
              2);
    EXPECT_EQ(f.board.Flash()[0x20], 0x41); // the second page is written
}
