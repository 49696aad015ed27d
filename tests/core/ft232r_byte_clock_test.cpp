// The FT232R's byte clock as the program measures it at the open: against
// a simulated adapter whose clock is 1, 16 or 64 bytes a second per unit of
// rate, the reading found is the adapter's own, and every clock level the
// link then clocks out lasts at least the hold asked for and less than
// twice it. A measurement that cannot conclude keeps the fastest reading.

#include "board_fixture.h"
#include "platform/ft232r_byte_clock.h"
#include "platform/pin_stream.h"
#include "sim/simulated_chips.h"
#include "sim/simulated_ft232r.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

// A board behind a simulated FT232R of the given clock, on the manual
// clock, opened as the program opens it.
struct AdapterFixture {
    explicit AdapterFixture(unsigned bytesPerUnit, std::uint64_t roundTripNs = 1000000)
        : f(*FindSimulatedChip("tiny2313")), adapter(f.board, {roundTripNs, 4096, bytesPerUnit})
    {
        f.port.reset();
        f.port = adapter.Open();
        f.link.Port = f.port.get();
    }
    ~AdapterFixture() { f.port.reset(); } // before the adapter it came from

    platform::TByteClockReading Reading() const { return f.port->Stream()->ByteClock(); }

    BoardFixture f;
    SimulatedFt232r adapter;
};

TEST(Ft232rByteClock, TheAdaptersClockIsFoundAndEveryLevelLastsTheHoldWithinTwice)
{
    for (const unsigned bytesPerUnit : {1u, 16u, 64u}) {
        SCOPED_TRACE(bytesPerUnit);
        AdapterFixture a(bytesPerUnit);
        ASSERT_NE(a.f.port, nullptr);
        const platform::TByteClockReading reading = a.Reading();
        EXPECT_TRUE(reading.Measured);
        EXPECT_EQ(reading.BytesPerUnit, bytesPerUnit);
        EXPECT_GE(reading.MeasuredNs, 1e9 / (bytesPerUnit * 1.05 * reading.Rate));
        EXPECT_EQ(a.adapter.ShortestClockLevelNs(), 0u) << "the measurement moved the clock";
        EXPECT_EQ(a.adapter.Board().Instructions().size(), 0u);
        ASSERT_TRUE(EnableProgramming(&a.f.link));
        for (const std::uint32_t holdNs : {2000u, 8000u, 50000u, 126000u}) {
            SCOPED_TRACE(holdNs);
            a.f.link.PhaseNs = holdNs;
            a.adapter.ForgetClockLevels();
            EXPECT_EQ(ReadSignature(&a.f.link)[0], 0x1E);
            EXPECT_GE(a.adapter.ShortestClockLevelNs(), holdNs);
            EXPECT_LT(a.adapter.ShortestClockLevelNs(), 2 * holdNs);
        }
        EXPECT_TRUE(a.f.board.Violations().empty());
    }
}

// A USB delay so long that no burst's bytes show through it: nothing is
// concluded, and the fastest reading keeps every level long enough, even
// on the slowest adapter.
TEST(Ft232rByteClock, ADelayThatHidesTheBytesKeepsTheFastestReading)
{
    for (const unsigned bytesPerUnit : {1u, 16u, 64u}) {
        SCOPED_TRACE(bytesPerUnit);
        AdapterFixture a(bytesPerUnit, 400000000);
        const platform::TByteClockReading reading = a.Reading();
        EXPECT_FALSE(reading.Measured);
        EXPECT_EQ(reading.BytesPerUnit, platform::kFt232rFastestReading);
        EXPECT_NE(reading.Text().find("not measured"), std::string::npos) << reading.Text();
    }
}

// An adapter whose transfers fail, or whose rate cannot be set.
class FailingStream final : public platform::PinStream {
public:
    std::string Description() const override { return "failing"; }
    std::uint64_t SetShortestByte(std::uint64_t ns) override { return ns; }
    std::uint64_t BytePeriodNs() const override { return 1; }
    std::size_t TransferLimit() const override { return 4096; }
    bool Transfer(const std::uint8_t*, std::uint8_t*, std::size_t, std::uint64_t*) override { return false; }
    std::uint8_t Pins() const override { return 0x01; }
};

TEST(Ft232rByteClock, AFailedTransferOrRateKeepsTheFastestReading)
{
    FailingStream stream;
    for (const bool rateSet : {false, true}) {
        const platform::TByteClockReading reading =
            platform::MeasureFt232rByteClock(stream, [rateSet](std::uint32_t) { return rateSet; });
        EXPECT_FALSE(reading.Measured);
        EXPECT_EQ(reading.BytesPerUnit, platform::kFt232rFastestReading);
    }
}

TEST(Ft232rByteClock, ItsTextSaysWhatWasMeasured)
{
    EXPECT_EQ((platform::TByteClockReading{true, 1200, 52345, 16}.Text()),
              "FT232R byte clock: measured 52.3 us a byte at rate 1200 (16 bytes a second per unit of rate)");
    EXPECT_EQ(platform::TByteClockReading{}.Text(), "");
}

} // namespace
