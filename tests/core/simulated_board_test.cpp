#include "board_fixture.h"
#include "scratch_files.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

namespace {

struct Board : BoardFixture, ::testing::Test {
    void Send(std::array<std::uint8_t, 4> bytes)
    {
        for (std::uint8_t b : bytes) ExchangeByte(&link, b);
    }
};

TEST_F(Board, InRunTheChipIgnoresTheClockAndCtsReadsOne)
{
    board.SetJumper(SimulatedBoard::Jumper::Run);
    EXPECT_EQ(EnableAndErase(&link), 0xFF);
    EXPECT_TRUE(board.Instructions().empty());
}

TEST_F(Board, EchoesTheSecondByteDuringTheThirdAndAnswersReadsInTheFourth)
{
    ExchangeByte(&link, 0xAC);
    ExchangeByte(&link, 0x53);
    EXPECT_EQ(ExchangeByte(&link, 0x00), 0x53);
    ExchangeByte(&link, 0x00);

    board.MutableFlash()[7] = 0x5A; // word 3, high byte
    ExchangeByte(&link, 0x28);
    ExchangeByte(&link, 0x00);
    EXPECT_EQ(ExchangeByte(&link, 0x03), 0x00);
    EXPECT_EQ(ExchangeByte(&link, 0x00), 0x5A);
}

TEST_F(Board, WritesOnlyClearBitsAndIgnoreAddressBitsBeyondTheFlash)
{
    ASSERT_TRUE(EnableProgramming(&link));
    ASSERT_TRUE(WriteProgramWord(&link, 0x0400 + 1, 0xF0F0)); // 1024 words: wraps to word 1
    ASSERT_TRUE(WriteProgramWord(&link, 0x0001, 0x3C3C));
    EXPECT_EQ(board.Flash()[2], 0xF0 & 0x3C);
    EXPECT_EQ(board.Flash()[3], 0xF0 & 0x3C);
}

TEST_F(Board, HistoryKeepsTheMostRecentInstructionsUpToItsLimit)
{
    board.SetHistoryLimit(8);
    for (std::uint8_t n = 0; n < 20; ++n) Send({0xAC, 0x53, n, 0x00});
    Send({0x40, 0x00, 0x00, 0x12});
    Send({0x40, 0x00, 0x01, 0x34}); // too early: instruction number 21

    const auto& kept = board.Instructions();
    ASSERT_LE(kept.size(), 8u);
    ASSERT_GE(kept.size(), 2u);
    EXPECT_EQ(board.InstructionsDropped() + kept.size(), 22u);
    EXPECT_EQ(kept.back().bytes, (std::array<std::uint8_t, 4>{0x40, 0x00, 0x01, 0x34}));
    // Oldest first, none missing between the oldest kept and the newest.
    for (std::size_t i = 0; i + 2 < kept.size(); ++i)
        EXPECT_EQ(kept[i].bytes[2], board.InstructionsDropped() + i);
    ASSERT_EQ(board.Violations().size(), 1u);
    EXPECT_EQ(board.Violations()[0].instruction, 21u);

    board.ClearHistory();
    EXPECT_EQ(board.InstructionsDropped(), 0u);
    EXPECT_TRUE(board.Instructions().empty());
}

TEST_F(Board, AnInstructionWithin4msOfAByteWriteIsAViolation)
{
    ASSERT_TRUE(EnableProgramming(&link));
    Send({0x40, 0x00, 0x00, 0x12});
    time.Advance(3999999);
    Send({0x40, 0x00, 0x01, 0x34}); // too early
    time.Advance(4000000);
    Send({0x20, 0x00, 0x00, 0x00}); // in time
    ASSERT_EQ(board.Violations().size(), 1u);
    EXPECT_EQ(board.Violations()[0].instruction, 2u);
    EXPECT_EQ(board.Violations()[0].sinceWriteNs, 3999999u);
}

TEST_F(Board, StuckBitSurvivesWritesAndErase)
{
    board.SetStuckBit(4, 0);
    ASSERT_EQ(EnableAndErase(&link), 0x53);
    ASSERT_TRUE(WriteProgramWord(&link, 2, 0x00FF)); // low byte 0x00 at byte 4
    EXPECT_EQ(board.Flash()[4], 0x01);
}

TEST_F(Board, OneConnectionAtATime)
{
    EXPECT_TRUE(board.IsConnected());
    EXPECT_EQ(board.Connect(), nullptr);
    port.reset();
    EXPECT_FALSE(board.IsConnected());
    auto again = board.Connect();
    EXPECT_NE(again, nullptr);
}

TEST_F(Board, UnpluggedEveryLineOperationFails)
{
    board.Unplug();
    bool cts = true;
    EXPECT_FALSE(port->SetRts(true));
    EXPECT_FALSE(port->SetDtr(false));
    EXPECT_FALSE(port->ReadCts(cts));
    EXPECT_EQ(EnableAndErase(&link), 0xFF); // a failed CTS read counts as a 1
    port.reset();
    EXPECT_EQ(board.Connect(), nullptr);
    board.Plug();
    EXPECT_NE(board.Connect(), nullptr);
}

TEST(BoardFlashFile, CreatedErasedThenSavedOnCloseAndLoadedAgain)
{
    const ScratchFolder folder("tarnwick-flash");
    const std::filesystem::path file = folder / "flash.bin";
    {
        BoardFixture fixture(16);
        ASSERT_TRUE(fixture.board.AttachFlashFile(file.string()));
        EXPECT_EQ(std::filesystem::file_size(file), 32u);
        ASSERT_EQ(EnableAndErase(&fixture.link), 0x53);
        ASSERT_TRUE(WriteProgramWord(&fixture.link, 3, 0xBEEF));
    }
    SimulatedBoard reloaded(16);
    ASSERT_TRUE(reloaded.AttachFlashFile(file.string()));
    EXPECT_EQ(reloaded.Flash()[6], 0xBE);
    EXPECT_EQ(reloaded.Flash()[7], 0xEF);
    EXPECT_EQ(reloaded.Flash()[0], 0xFF);
}

} // namespace

namespace {

TEST_F(Board, UnplugAfterPullsThePlugOnceThatManyInstructionsArrived)
{
    board.UnplugAfter(2);
    EXPECT_EQ(EnableAndErase(&link), 0x53);
    EXPECT_TRUE(board.IsUnplugged());
    EXPECT_FALSE(EnableProgramming(&link));
    EXPECT_EQ(board.Instructions().size(), 2u);
}

} // namespace
