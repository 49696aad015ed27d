// The EEPROM's passes on the simulated board: a byte at a time, on chips
// with and without an EEPROM page; exact, within the chip's write times,
// and a file larger than the EEPROM refused whole.

#include "avr_chips.h"
#include "board_fixture.h"
#include "eeprom_passes.h"
#include "exact_image.h"
#include "hex_record_text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>

namespace {

using hextest::ExactImage;
using hextest::Record;

// Records out of order, one crossing a page, one byte named twice (the
// later wins) and a byte at the EEPROM's last address.
std::string Image(std::uint32_t eepromBytes)
{
    return Record(0x00, 0x0010, {0x10, 0x11, 0x12, 0x13, 0x14, 0x15}) + "\n" +
           Record(0x00, 0x0002, {0x02, 0x03}) + "\n" + Record(0x00, 0x0003, {0x33}) + "\n" +
           Record(0x00, static_cast<std::uint16_t>(eepromBytes - 1), {0x7E}) + "\n:00000001FF\n";
}

std::map<std::uint32_t, std::uint8_t> Named(std::uint32_t eepromBytes)
{
    return {{0x02, 0x02}, {0x03, 0x33}, {0x10, 0x10}, {0x11, 0x11}, {0x12, 0x12},
            {0x13, 0x13}, {0x14, 0x14}, {0x15, 0x15}, {eepromBytes - 1, 0x7E}};
}

TEST(EepromPasses, WriteVerifyAndReadAreExactOnEachKindOfChip)
{
    for (const char* name : {"90s2313", "90s8515", "tiny2313", "tiny4313", "mega328p", "mega8", "tiny85", "tiny13",
                             "mega2560"}) {
        SCOPED_TRACE(name);
        const SimulatedChip& simulated = *FindSimulatedChip(name);
        BoardFixture f(simulated);
        f.link.Chip = IdentifyChip(simulated.signature).Chip;
        ASSERT_NE(f.link.Chip, nullptr);
        std::fill(f.board.MutableEeprom().begin(), f.board.MutableEeprom().end(), 0xA5); // not erased
        const auto size = static_cast<std::uint32_t>(simulated.eepromBytes);
        const ExactImage image(Image(size));

        ASSERT_TRUE(ProgramEepromImage(&f.link, image.data(), image.size())) << f.reporter.LastStatus();
        std::vector<std::uint8_t> expected(size, 0xA5);
        for (const auto& [address, value] : Named(size)) expected[address] = value;
        EXPECT_EQ(f.board.Eeprom(), expected);
        EXPECT_TRUE(f.board.Violations().empty()) << f.board.Violations().size() << " violations";
        const auto& sent = f.board.Instructions();
        EXPECT_EQ(std::count_if(sent.begin(), sent.end(), [](const auto& i) { return i.bytes[0] == 0xC0; }), 9);

        bool same = false;
        ASSERT_TRUE(VerifyEepromImage(&f.link, image.data(), image.size(), &same));
        EXPECT_TRUE(same);
        EXPECT_EQ(f.reporter.LastStatus(), "EEPROM verify ok");

        std::vector<std::uint8_t> read;
        ASSERT_TRUE(ReadEeprom(&f.link, read));
        EXPECT_EQ(read, expected);
    }
}

// A whole EEPROM's read takes some 40 s at the default hold on the largest:
// the bar moves as its batches go out, and ends full.
TEST(EepromPasses, TheBarMovesThroughAReadAndAWrite)
{
    const SimulatedChip& simulated = *FindSimulatedChip("mega328p");
    BoardFixture f(simulated);
    f.link.Chip = IdentifyChip(simulated.signature).Chip;
    std::vector<std::uint8_t> read;
    ASSERT_TRUE(ReadEeprom(&f.link, read));
    ASSERT_EQ(read.size(), 1024u);
    const std::vector<int>& progress = f.reporter.progress;
    ASSERT_GE(progress.size(), 10u);
    EXPECT_EQ(progress.front(), 0);
    EXPECT_EQ(progress.back(), 100);
    EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));

    f.reporter.progress.clear();
    const ExactImage image(Image(1024));
    ASSERT_TRUE(ProgramEepromImage(&f.link, image.data(), image.size()));
    EXPECT_EQ(f.reporter.progress.back(), 100);
}

TEST(EepromPasses, ADifferenceIsShownWithItsAddressAndBytes)
{
    BoardFixture f(*FindSimulatedChip("tiny2313"));
    f.link.Chip = IdentifyChip(f.board.Chip().signature).Chip;
    const ExactImage image(Image(128));
    ASSERT_TRUE(ProgramEepromImage(&f.link, image.data(), image.size()));
    f.board.MutableEeprom()[0x12] = 0x99;
    bool same = true;
    ASSERT_TRUE(VerifyEepromImage(&f.link, image.data(), image.size(), &same));
    EXPECT_FALSE(same);
    const auto& statuses = f.reporter.statuses;
    EXPECT_NE(std::find(statuses.begin(), statuses.end(), "EEPROM difference at byte 0x0012: chip 99, file 12"),
              statuses.end());
    EXPECT_EQ(f.reporter.LastStatus(), "EEPROM verify failed: there were differences");
}

// As the flash's differences on the command line: the first ten listed,
// the rest counted on one line; ten or fewer, no such line.
TEST(EepromPasses, DifferencesPastTheTenthAreCountedNotListed)
{
    const struct {
        int differing;
        const char* rest; // the last line before the verdict; empty for none
    } cases[] = {{10, ""}, {11, "... and 1 more byte differ"}, {40, "... and 30 more bytes differ"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.differing);
        BoardFixture f(*FindSimulatedChip("tiny2313"));
        f.link.Chip = IdentifyChip(f.board.Chip().signature).Chip;
        const ExactImage image(Record(0x00, 0x0000, std::vector<std::uint8_t>(48, 0x42)) + "\n:00000001FF\n");
        ASSERT_TRUE(ProgramEepromImage(&f.link, image.data(), image.size()));
        for (int i = 0; i < c.differing; ++i) f.board.MutableEeprom()[i] = 0x99;
        f.reporter.statuses.clear();
        bool same = true;
        ASSERT_TRUE(VerifyEepromImage(&f.link, image.data(), image.size(), &same));
        EXPECT_FALSE(same);
        const auto& statuses = f.reporter.statuses;
        EXPECT_EQ(std::count_if(statuses.begin(), statuses.end(),
                                [](const std::string& s) { return s.rfind("EEPROM difference at byte", 0) == 0; }),
                  10);
        EXPECT_EQ(statuses.back(), "EEPROM verify failed: there were differences");
        ASSERT_GE(statuses.size(), 2u);
        if (*c.rest) EXPECT_EQ(statuses[statuses.size() - 2], c.rest);
        else EXPECT_EQ(statuses[statuses.size() - 2], "EEPROM difference at byte 0x0009: chip 99, file 42");
    }
}

TEST(EepromPasses, AnImageLargerThanTheEepromWritesNothing)
{
    BoardFixture f(*FindSimulatedChip("tiny2313"));
    f.link.Chip = IdentifyChip(f.board.Chip().signature).Chip;
    const ExactImage image(Record(0x00, 0x0000, {0x01}) + "\n" + Record(0x00, 0x007F, {0x02, 0x03}) + "\n:00000001FF\n");
    EXPECT_FALSE(ProgramEepromImage(&f.link, image.data(), image.size()));
    EXPECT_EQ(f.reporter.LastStatus(), "Line 2: Address out of range");
    EXPECT_TRUE(f.board.Instructions().empty());
    EXPECT_EQ(f.board.Eeprom(), std::vector<std::uint8_t>(128, 0xFF));
}

} // namespace
