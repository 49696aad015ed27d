#include "communic.h"
#include "recording_port.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

struct ExchangeTest : ::testing::Test {
    ExchangeTest()
    {
        delay.Calibrated = 1; // no waits: the line sequence is what matters here
        link = TProgrammerLink{&port, &delay};
    }

    RecordingPort port;
    TDelayLoop delay;
    TProgrammerLink link{};
};

std::vector<std::string> DtrOperations(const std::vector<std::string>& operations)
{
    std::vector<std::string> dtr;
    std::copy_if(operations.begin(), operations.end(), std::back_inserter(dtr),
                 [](const std::string& op) { return op.ends_with("DTR"); });
    return dtr;
}

TEST_F(ExchangeTest, OneByteIsSetRtsThenFourOperationsPerBitMostSignificantFirst)
{
    ExchangeByte(&link, 0xA5);

    // 25 line switches and 8 CTS reads.
    ASSERT_EQ(port.operations.size(), 33u);
    EXPECT_EQ(port.operations.front(), "SETRTS");
    const char* dtrFor0xA5[] = {"CLRDTR", "SETDTR", "CLRDTR", "SETDTR",
                                "SETDTR", "CLRDTR", "SETDTR", "CLRDTR"};
    for (int bit = 0; bit < 8; ++bit) {
        const std::size_t at = 1 + 4 * static_cast<std::size_t>(bit);
        SCOPED_TRACE("bit sent " + std::to_string(bit));
        EXPECT_EQ(port.operations[at], dtrFor0xA5[bit]);
        EXPECT_EQ(port.operations[at + 1], "GETCTS"); // sampled before the pulse
        EXPECT_EQ(port.operations[at + 2], "CLRRTS");
        EXPECT_EQ(port.operations[at + 3], "SETRTS");
    }
}

TEST_F(ExchangeTest, EveryCallStartsWithSetRtsAndLeavesDtrOnTheLastBit)
{
    ExchangeByte(&link, 0x02);
    EXPECT_EQ(DtrOperations(port.operations).back(), "SETDTR"); // even: last bit 0
    port.operations.clear();

    ExchangeByte(&link, 0x03);
    EXPECT_EQ(port.operations.front(), "SETRTS");
    EXPECT_EQ(DtrOperations(port.operations).back(), "CLRDTR"); // odd: last bit 1
    EXPECT_EQ(port.operations.back(), "SETRTS");
}

struct CtsCase {
    const char* name;
    std::function<bool(std::size_t)> asserted;
    bool readsFail;
    std::uint8_t expected;
};

TEST_F(ExchangeTest, EachCtsSampleLandsInTheBitBeingSent)
{
    const CtsCase cases[] = {
        {"never asserted", [](std::size_t) { return false; }, false, 0xFF},
        {"always asserted", [](std::size_t) { return true; }, false, 0x00},
        {"unasserted at the fourth sample only", [](std::size_t n) { return n != 3; }, false, 0x10},
        {"unasserted at the first sample only", [](std::size_t n) { return n != 0; }, false, 0x80},
        {"unasserted at the last sample only", [](std::size_t n) { return n != 7; }, false, 0x01},
        {"reads that fail count as ones", [](std::size_t) { return true; }, true, 0xFF},
    };
    for (const CtsCase& c : cases) {
        SCOPED_TRACE(c.name);
        port.ctsReads = 0;
        port.ctsScript = c.asserted;
        port.failCtsReads = c.readsFail;
        EXPECT_EQ(ExchangeByte(&link, 0x5A), c.expected);
    }
}

} // namespace
