#include "communic.h"
#include "platform/time_source.h"
#include "recording_port.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace {

// A clock that moves 1 us at every reading and notes how many line
// operations the port had seen by then, so that the waits can be read in
// line with the operations. With no loops to spin, a wait is nothing but
// its readings of the clock.
class PhaseClock final : public platform::TimeSource {
public:
    explicit PhaseClock(const RecordingPort& port) : port_(port) { platform::SetTimeSource(this); }
    ~PhaseClock() override { platform::SetTimeSource(nullptr); }
    PhaseClock(const PhaseClock&) = delete;
    PhaseClock& operator=(const PhaseClock&) = delete;

    std::uint32_t TickCount() override { return static_cast<std::uint32_t>(nowNs_ / 1000000u); }
    void SleepMs(std::uint32_t ms) override { nowNs_ += std::uint64_t{ms} * 1000000u; }
    std::uint64_t MonotonicNs() override
    {
        nowNs_ += 1000;
        readings.push_back({port_.operations.size(), nowNs_});
        return nowNs_;
    }

    struct Reading {
        std::size_t operationsBefore;
        std::uint64_t ns;
    };
    std::vector<Reading> readings;

private:
    const RecordingPort& port_;
    std::uint64_t nowNs_ = 0;
};

struct ExchangeTest : ::testing::Test {
    ExchangeTest()
    {
        delay.Calibrated = 1; // and no rate: no loop is spun
        link = TProgrammerLink{&port, &delay};
    }

    // The port's operations with "wait N us" wherever the clock was read
    // between two of them, N being how far it moved over those readings.
    std::vector<std::string> Timeline() const
    {
        std::vector<std::string> timeline;
        std::size_t next = 0;
        for (std::size_t op = 0; op <= port.operations.size(); ++op) {
            const std::size_t first = next;
            while (next < clock.readings.size() && clock.readings[next].operationsBefore == op) ++next;
            if (next > first) {
                const std::uint64_t movedNs = clock.readings[next - 1].ns - clock.readings[first].ns;
                timeline.push_back("wait " + std::to_string(movedNs / 1000) + " us");
            }
            if (op < port.operations.size()) timeline.push_back(port.operations[op]);
        }
        return timeline;
    }

    RecordingPort port;
    PhaseClock clock{port};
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

TEST_F(ExchangeTest, EveryBitHoldsDataThenPulseThenRestForAWaitEach)
{
    ExchangeByte(&link, 0x5A);

    const char* dtrFor0x5A[] = {"SETDTR", "CLRDTR", "SETDTR", "CLRDTR",
                                "CLRDTR", "SETDTR", "CLRDTR", "SETDTR"};
    std::vector<std::string> expected = {"SETRTS"};
    for (const char* dtr : dtrFor0x5A) {
        const std::vector<std::string> bit = {dtr,      "wait 100 us", "GETCTS",     "CLRRTS",
                                              "wait 100 us", "SETRTS", "wait 100 us"};
        expected.insert(expected.end(), bit.begin(), bit.end());
    }
    EXPECT_EQ(Timeline(), expected);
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
