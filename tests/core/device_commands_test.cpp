#include "board_fixture.h"

#include <gtest/gtest.h>

namespace {

using Bytes = std::array<std::uint8_t, 4>;

std::vector<Bytes> SentInstructions(const SimulatedBoard& board)
{
    std::vector<Bytes> sent;
    for (const auto& instruction : board.Instructions()) sent.push_back(instruction.bytes);
    return sent;
}

struct DeviceCommands : BoardFixture, ::testing::Test {};

TEST_F(DeviceCommands, EnableAndEraseAnswersWithTheEchoAndErasesTheFlash)
{
    board.MutableFlash()[10] = 0x12;
    EXPECT_EQ(EnableAndErase(&link), 0x53);
    EXPECT_EQ(SentInstructions(board), (std::vector<Bytes>{{0xAC, 0x53, 0, 0}, {0xAC, 0x80, 0, 0}}));
    EXPECT_EQ(board.Flash()[10], 0xFF);
    EXPECT_TRUE(reporter.statuses.empty());
}

TEST_F(DeviceCommands, EnableAndEraseSendsTheEraseEvenWhenTheEchoIsWrong)
{
    board.StopEchoingAfter(0);
    EXPECT_EQ(EnableAndErase(&link), static_cast<std::uint8_t>(~0x53));
    EXPECT_EQ(board.Instructions().size(), 2u);
}

TEST_F(DeviceCommands, DeadChipGivesAllOnes)
{
    board.SetDead(true);
    EXPECT_EQ(EnableAndErase(&link), 0xFF);
    std::uint16_t value = 0;
    // Address 0xFFxx: the echo check passes on an all-ones line.
    EXPECT_TRUE(ReadProgramWord(&link, 0xFF00, value));
    EXPECT_EQ(value, 0xFFFF);
    EXPECT_FALSE(ReadProgramWord(&link, 0x0001, value));
}

TEST_F(DeviceCommands, EnableProgrammingReportsOnlyAFailure)
{
    EXPECT_TRUE(EnableProgramming(&link));
    EXPECT_TRUE(reporter.statuses.empty());

    board.SetDead(true);
    EXPECT_FALSE(EnableProgramming(&link));
    EXPECT_EQ(reporter.statuses, std::vector<std::string>{"Line 0: Chip detection failed."});
}

TEST_F(DeviceCommands, WordWrittenHighByteFirstAndReadBackInFileOrder)
{
    ASSERT_EQ(EnableAndErase(&link), 0x53);
    board.ClearHistory();

    ASSERT_TRUE(WriteProgramWord(&link, 0x0123, 0x0C94));
    EXPECT_EQ(SentInstructions(board),
              (std::vector<Bytes>{{0x48, 0x01, 0x23, 0x94}, {0x40, 0x01, 0x23, 0x0C}}));
    EXPECT_EQ(time.Sleeps(), (std::vector<std::uint32_t>{4, 4}));
    EXPECT_EQ(board.Flash()[2 * 0x123], 0x0C);     // low byte of the program word
    EXPECT_EQ(board.Flash()[2 * 0x123 + 1], 0x94); // high byte
    EXPECT_TRUE(board.Violations().empty());

    std::uint16_t value = 0;
    ASSERT_TRUE(ReadProgramWord(&link, 0x0123, value));
    EXPECT_EQ(value, 0x0C94);
    EXPECT_EQ(board.Instructions()[3].bytes, (Bytes{0x20, 0x01, 0x23, 0x00}));
    EXPECT_TRUE(board.Violations().empty());
}

TEST_F(DeviceCommands, WrongEchoStopsAWriteAfterTheInstructionThatFailed)
{
    struct Case {
        std::size_t goodInstructions;
        std::size_t instructionsSent;
        std::vector<std::uint32_t> sleeps;
    };
    const Case cases[] = {{0, 1, {}}, {1, 2, {4}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.goodInstructions);
        ASSERT_EQ(EnableAndErase(&link), 0x53);
        board.ClearHistory();
        time.ClearSleeps();
        board.StopEchoingAfter(c.goodInstructions);

        EXPECT_FALSE(WriteProgramWord(&link, 0x0010, 0x1234));
        EXPECT_EQ(board.Instructions().size(), c.instructionsSent);
        EXPECT_EQ(time.Sleeps(), c.sleeps);
        board.ResumeEchoing();
    }
}

TEST_F(DeviceCommands, FailedReadKeepsWhatItGathered)
{
    ASSERT_EQ(EnableAndErase(&link), 0x53);
    ASSERT_TRUE(WriteProgramWord(&link, 0x0005, 0x0C94));

    std::uint16_t value = 0xAAAA;
    board.StopEchoingAfter(0); // first check fails: only the high byte, in bits 0-7
    EXPECT_FALSE(ReadProgramWord(&link, 0x0005, value));
    EXPECT_EQ(value, 0x0094);

    board.StopEchoingAfter(1); // second check fails: the value is complete
    EXPECT_FALSE(ReadProgramWord(&link, 0x0005, value));
    EXPECT_EQ(value, 0x0C94);
}

TEST_F(DeviceCommands, WritesBeforeProgrammingEnableAreIgnored)
{
    board.SetJumper(SimulatedBoard::Jumper::Run);
    board.SetJumper(SimulatedBoard::Jumper::Prog); // reset: not enabled
    EXPECT_TRUE(WriteProgramWord(&link, 0x0002, 0x0000)); // echoes, but not obeyed
    EXPECT_EQ(board.Flash()[4], 0xFF);
    EXPECT_FALSE(board.Instructions().back().executed);

    ASSERT_TRUE(EnableProgramming(&link));
    EXPECT_TRUE(WriteProgramWord(&link, 0x0002, 0x0000));
    EXPECT_EQ(board.Flash()[4], 0x00);
}

} // namespace
