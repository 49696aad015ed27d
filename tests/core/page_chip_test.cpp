#include "board_fixture.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace {

using Bytes = std::array<std::uint8_t, 4>;
using Kind = SimulatedBoard::Violation::Kind;

// A word as the flash holds it: low byte, high byte.
using Word = std::array<std::uint8_t, 2>;

Bytes LoadLow(std::uint16_t word, std::uint8_t value)
{
    return {0x40, static_cast<std::uint8_t>(word >> 8), static_cast<std::uint8_t>(word), value};
}
Bytes LoadHigh(std::uint16_t word, std::uint8_t value)
{
    return {0x48, static_cast<std::uint8_t>(word >> 8), static_cast<std::uint8_t>(word), value};
}
Bytes WritePage(std::uint16_t word)
{
    return {0x4C, static_cast<std::uint8_t>(word >> 8), static_cast<std::uint8_t>(word), 0x00};
}

constexpr std::uint64_t kPastAnyWait = 5000000;

// Sends each instruction after Programming Enable, leaving every wait
// kept, so that only the flash tells the cases apart.
void SendAll(BoardFixture& f, const std::vector<Bytes>& instructions)
{
    f.Send({0xAC, 0x53, 0x00, 0x00});
    for (const Bytes& instruction : instructions) {
        f.Send(instruction);
        f.time.Advance(kPastAnyWait);
    }
}

// Every word of the flash: those named hold their value, the rest 0xFFFF.
void ExpectFlash(const BoardFixture& f, const std::map<std::size_t, Word>& named, const std::string& name)
{
    for (std::size_t w = 0; w < f.board.FlashWords(); ++w) {
        const auto it = named.find(w);
        const Word expected = it == named.end() ? Word{0xFF, 0xFF} : it->second;
        const Word actual{f.board.Flash()[2 * w], f.board.Flash()[2 * w + 1]};
        EXPECT_EQ(actual, expected) << name << ", word " << w;
    }
}

struct PageCase {
    std::string name;
    std::string chip;
    std::map<std::size_t, Word> before; // flash words set before the instructions
    std::vector<Bytes> sent;
    std::map<std::size_t, Word> after;
};

TEST(SimPageBuffer, LoadsFillTheBufferAndWritePageAndsItIntoItsPage)
{
    const PageCase cases[] = {
        {"loads alone store nothing", "tiny2313", {}, {LoadLow(3, 0x12), LoadHigh(3, 0x34)}, {}},
        {"a page write stores the loaded words", "tiny2313", {},
         {LoadLow(0, 0x0C), LoadHigh(0, 0x94), LoadLow(15, 0xAB), LoadHigh(15, 0xCD), WritePage(0)},
         {{0, {0x0C, 0x94}}, {15, {0xAB, 0xCD}}}},
        {"the page comes from the write, the word from the load's offset", "tiny2313", {},
         {LoadLow(0x0123, 0x11), LoadHigh(0x0123, 0x22), WritePage(0x0015)}, {{0x13, {0x11, 0x22}}}},
        {"pages of 32 words on the 4313", "tiny4313", {},
         {LoadLow(0x0031, 0x11), LoadHigh(0x0031, 0x22), WritePage(0x07E0)}, {{0x07F1, {0x11, 0x22}}}},
        {"the page address wraps at the flash size", "tiny2313", {},
         {LoadLow(2, 0x11), LoadHigh(2, 0x22), WritePage(0x0400 + 0x0020)}, {{0x22, {0x11, 0x22}}}},
        {"the buffer is ANDed into the flash", "tiny2313", {{4, {0xF0, 0x0F}}},
         {LoadLow(4, 0x3C), LoadHigh(4, 0x3C), WritePage(0)}, {{4, {0x30, 0x0C}}}},
        {"words not loaded leave the flash as it is", "tiny2313", {{5, {0x55, 0xAA}}},
         {LoadLow(4, 0x00), LoadHigh(4, 0x00), WritePage(0)}, {{4, {0x00, 0x00}}, {5, {0x55, 0xAA}}}},
        {"a page write empties the buffer", "tiny2313", {},
         {LoadLow(1, 0x11), LoadHigh(1, 0x22), WritePage(0), WritePage(16)}, {{1, {0x11, 0x22}}}},
        {"a later load replaces an earlier one", "tiny2313", {},
         {LoadLow(1, 0x11), LoadHigh(1, 0x22), LoadLow(17, 0x33), LoadHigh(17, 0x44), WritePage(16)},
         {{17, {0x33, 0x44}}}},
    };
    for (const PageCase& c : cases) {
        BoardFixture f(*FindSimulatedChip(c.chip));
        for (const auto& [word, value] : c.before) {
            f.board.MutableFlash()[2 * word] = value[0];
            f.board.MutableFlash()[2 * word + 1] = value[1];
        }
        SendAll(f, c.sent);
        ExpectFlash(f, c.after, c.name);
        EXPECT_TRUE(f.board.Violations().empty()) << c.name;
    }
}

TEST(SimPageBuffer, AResetEmptiesTheBuffer)
{
    BoardFixture f(*FindSimulatedChip("tiny2313"));
    SendAll(f, {LoadLow(1, 0x11), LoadHigh(1, 0x22)});
    f.board.SetJumper(SimulatedBoard::Jumper::Run);
    f.board.SetJumper(SimulatedBoard::Jumper::Prog);
    SendAll(f, {WritePage(0)});
    ExpectFlash(f, {}, "after a reset");
}

// The programmer's byte-wise write, high byte first with its 4 ms pauses:
// stored at once on an AT90S, only loaded (and never written) on a page
// chip, although every echo is right.
TEST(SimPageBuffer, AByteWiseWriteChangesNoFlashOnAPageChip)
{
    struct Case {
        std::string chip;
        bool stored;
    };
    for (const Case& c : {Case{"90s2313", true}, Case{"tiny2313", false}, Case{"tiny4313", false}}) {
        BoardFixture f(*FindSimulatedChip(c.chip));
        ASSERT_EQ(EnableAndErase(&f.link), 0x53) << c.chip;
        EXPECT_TRUE(WriteProgramWord(&f.link, 0x0000, 0x0C94)) << c.chip;
        EXPECT_TRUE(WriteProgramWord(&f.link, 0x0001, 0x1234)) << c.chip;
        const std::map<std::size_t, Word> written{{0, {0x0C, 0x94}}, {1, {0x12, 0x34}}};
        ExpectFlash(f, c.stored ? written : std::map<std::size_t, Word>{}, c.chip);
    }
}

// --- Violations ----------------------------------------------------------------

struct Step {
    Bytes instruction;
    std::uint64_t thenWaitNs;
};

struct ViolationCase {
    std::string name;
    std::string chip;
    std::vector<Step> steps; // after Programming Enable, instruction 0
    std::vector<std::pair<std::size_t, Kind>> expected;
    std::uint64_t sinceWriteNs = 0; // of the first expected violation
};

const Bytes kRead{0x20, 0x00, 0x00, 0x00};

TEST(SimViolations, InstructionsTooSoonAfterAWriteAndHighBytesBeforeTheirLowBytes)
{
    const ViolationCase cases[] = {
        {"an instruction during a page write", "tiny2313",
         {{LoadLow(0, 1), 0}, {LoadHigh(0, 2), 0}, {WritePage(0), 4499999}, {kRead, 0}},
         {{4, Kind::WriteWait}}, 4499999},
        {"the page write's wait kept", "tiny4313",
         {{LoadLow(0, 1), 0}, {LoadHigh(0, 2), 0}, {WritePage(0), 4500000}, {kRead, 0}}, {}},
        {"loads need no wait", "tiny2313", {{LoadLow(0, 1), 0}, {LoadHigh(0, 2), 0}, {LoadLow(1, 3), 0}}, {}},
        {"an instruction during a byte write", "90s8515", {{LoadLow(0, 1), 3999999}, {kRead, 0}},
         {{2, Kind::WriteWait}}, 3999999},
        {"the byte write's wait kept", "90s8515", {{LoadLow(0, 1), 4000000}, {kRead, 0}}, {}},
        {"a high byte before its low byte", "tiny2313", {{LoadHigh(3, 1), 0}, {LoadLow(3, 2), 0}},
         {{1, Kind::HighBeforeLow}}},
        {"a low byte of another word does not count", "tiny2313", {{LoadLow(2, 1), 0}, {LoadHigh(3, 2), 0}},
         {{2, Kind::HighBeforeLow}}},
        {"after a page write every word needs its low byte again", "tiny2313",
         {{LoadLow(3, 1), 0}, {LoadHigh(3, 2), 0}, {WritePage(0), 4500000}, {LoadHigh(3, 4), 0}},
         {{4, Kind::HighBeforeLow}}},
        {"Write Program Memory Page is no instruction of a byte-wise chip", "90s2313",
         {{WritePage(0), 0}, {kRead, 0}}, {}},
        {"high before low on a byte-wise chip is its own order", "90s2313",
         {{LoadHigh(3, 1), 4000000}, {LoadLow(3, 2), 4000000}}, {}},
    };
    for (const ViolationCase& c : cases) {
        BoardFixture f(*FindSimulatedChip(c.chip));
        f.Send({0xAC, 0x53, 0x00, 0x00});
        for (const Step& step : c.steps) {
            f.Send(step.instruction);
            f.time.Advance(step.thenWaitNs);
        }
        std::vector<std::pair<std::size_t, Kind>> found;
        for (const auto& v : f.board.Violations()) found.emplace_back(v.instruction, v.kind);
        EXPECT_EQ(found, c.expected) << c.name;
        if (!c.expected.empty() && !f.board.Violations().empty()) {
            EXPECT_EQ(f.board.Violations()[0].sinceWriteNs, c.sinceWriteNs) << c.name;
        }
    }
}

} // namespace
