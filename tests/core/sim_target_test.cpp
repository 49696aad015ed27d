#include "sim/sim_target.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct TargetCase {
    std::string text;
    std::string chip; // short name
    std::string flashFile;
};

TEST(SimTarget, NamesTheChipAndTheFlashFile)
{
    const TargetCase cases[] = {
        {"sim", "90s2313", ""},
        {"sim:", "90s2313", ""},
        {"sim:/tmp/f.bin", "90s2313", "/tmp/f.bin"},
        {"sim:flash.bin", "90s2313", "flash.bin"},
        {"sim:myflash", "90s2313", "myflash"},      // a plain word that is no chip: a file, as always
        {"sim:/tmp/a:b.bin", "90s2313", "/tmp/a:b.bin"}, // colons in a path stay in the path
        {"sim:./tiny2313", "90s2313", "./tiny2313"},
        {"sim:C:\\flash.bin", "90s2313", "C:\\flash.bin"},            // a Windows drive starts a file
        {"sim:tiny2313:C:\\flash.bin", "tiny2313", "C:\\flash.bin"},
        {"sim:tiny2313", "tiny2313", ""},              // a chip name wins over a file name
        {"sim:tiny2313:/tmp/f.bin", "tiny2313", "/tmp/f.bin"},
        {"sim:TINY2313A", "tiny2313a", ""},
        {"sim:ATtiny4313:f:g", "tiny4313", "f:g"},
        {"sim:90s8515:", "90s8515", ""},
        {"sim:90s1200:rel/flash", "90s1200", "rel/flash"},
    };
    for (const TargetCase& c : cases) {
        std::string whyNot;
        const auto target = ParseSimTarget(c.text, &whyNot);
        ASSERT_TRUE(target.has_value()) << c.text << ": " << whyNot;
        ASSERT_NE(target->chip, nullptr) << c.text;
        EXPECT_EQ(target->chip->shortName, c.chip) << c.text;
        EXPECT_EQ(target->flashFile, c.flashFile) << c.text;
    }
}

TEST(SimTarget, RefusesAnUnknownChipByNameAndWhatIsNoSimulatedBoard)
{
    std::string whyNot;
    EXPECT_FALSE(ParseSimTarget("sim:tiny2312:/tmp/f.bin", &whyNot).has_value());
    EXPECT_NE(whyNot.find("no such chip"), std::string::npos) << whyNot;
    EXPECT_NE(whyNot.find("\"tiny2312\""), std::string::npos) << whyNot;
    EXPECT_NE(whyNot.find("tiny4313"), std::string::npos) << whyNot << ": the known names are listed";

    // A word written as a part name is a chip even alone, on either board.
    for (const char* typo : {"sim:m168", "sim-ft232r:m168", "sim:attiny26", "sim:ATmega16", "sim:90s1234"}) {
        SCOPED_TRACE(typo);
        whyNot.clear();
        EXPECT_FALSE(ParseSimTarget(typo, &whyNot).has_value());
        EXPECT_NE(whyNot.find("no such chip on the simulated board"), std::string::npos) << whyNot;
        EXPECT_NE(whyNot.find("(known: 90s2313, 90s1200, "), std::string::npos) << whyNot;
    }

    for (const char* other : {"/dev/ttyUSB0", "simulator", "Sim", "", "xsim:tiny2313"}) {
        EXPECT_FALSE(NamesSimulatedBoard(other)) << other;
        EXPECT_FALSE(ParseSimTarget(other).has_value()) << other;
    }
    EXPECT_TRUE(NamesSimulatedBoard("sim:bogus:f"));
}

} // namespace

namespace {

TEST(SimTarget, Ft232rPutsTheSameBoardBehindASimulatedAdapter)
{
    const struct {
        const char* text;
        const char* chip;
        const char* flashFile;
        bool behindFt232r;
    } cases[] = {
        {"sim-ft232r", "90s2313", "", true},
        {"sim-ft232r:tiny2313:/tmp/f.bin", "tiny2313", "/tmp/f.bin", true},
        {"sim-ft232r:/tmp/f.bin", "90s2313", "/tmp/f.bin", true},
        {"sim:tiny2313", "tiny2313", "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_TRUE(NamesSimulatedBoard(c.text));
        const auto target = ParseSimTarget(c.text);
        ASSERT_TRUE(target.has_value());
        EXPECT_EQ(target->chip->shortName, c.chip);
        EXPECT_EQ(target->flashFile, c.flashFile);
        EXPECT_EQ(target->behindFt232r, c.behindFt232r);
    }
    EXPECT_FALSE(NamesSimulatedBoard("sim-ft232"));
}

} // namespace
