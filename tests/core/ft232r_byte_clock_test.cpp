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

#include <cstdint>
#include <memory>

namespace {

// A board behind a simulated FT232R of the given clock, on the manual
// clock, opened as the program opens it.
struct AdapterFixture {
    explicit AdapterFixture(unsigned bytesPerUnit, std::uint64_t roundTripNs = 1000000,
                            std::size_t transferLimit = 4096)
        : f(*FindSimulatedChip("tiny2313")), adapter(f.board, {roundTripNs, transferLimit, bytesPerUnit})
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
        EXPECT_NEAR(reading.TransferDelayNs, 1e6, 1e3) << "the stand-in's round trip";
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

// A USB delay so long that the fastest reading's bytes never show through
// it, or a transfer that holds fewer bytes than they need to show (bursts
// cut into transfers would pay the delay once a transfer and seem to grow
// by their bytes): the fastest reading is kept, and no adapter is ever
// taken for a slower one than it is.
TEST(Ft232rByteClock, ADelayThatHidesTheBytesKeepsTheFastestReading)
{
    const struct {
        std::uint64_t roundTripNs;
        std::size_t transferLimit;
    } cases[] = {{400000000, 4096}, {100000000, 1024}};
    for (const auto& c : cases)
        for (const unsigned bytesPerUnit : {1u, 16u, 64u}) {
            SCOPED_TRACE(testing::Message() << bytesPerUnit << " bytes a unit, round trip " << c.roundTripNs
                                            << " ns, " << c.transferLimit << " bytes a transfer");
            AdapterFixture a(bytesPerUnit, c.roundTripNs, c.transferLimit);
            const platform::TByteClockReading reading = a.Reading();
            if (reading.Measured) {
                EXPECT_EQ(reading.BytesPerUnit, bytesPerUnit);
            }
            if (bytesPerUnit != platform::kFt232rFastestReading) continue;
            EXPECT_FALSE(reading.Measured);
            EXPECT_EQ(reading.BytesPerUnit, platform::kFt232rFastestReading);
            EXPECT_NE(reading.Text().find("not measured"), std::string::npos) << reading.Text();
        }
}

// The adapter's stream with the machine pausing once, before one chosen
// transfer, as a busy machine or bus does: the pause passes on the manual
// clock.
class PausingStream final : public platform::PinStream {
public:
    PausingStream(platform::PinStream& adapter, platform::ManualTime& time, std::size_t pausedTransfer,
                  std::uint64_t pauseNs)
        : adapter_(adapter), time_(time), pausedTransfer_(pausedTransfer), pauseNs_(pauseNs)
    {
    }
    std::string Description() const override { return adapter_.Description(); }
    std::uint64_t SetShortestByte(std::uint64_t ns) override { return adapter_.SetShortestByte(ns); }
    std::uint64_t BytePeriodNs() const override { return adapter_.BytePeriodNs(); }
    std::size_t TransferLimit() const override { return adapter_.TransferLimit(); }
    bool Transfer(const std::uint8_t* out, std::uint8_t* sampled, std::size_t count,
                  std::uint64_t* firstByteNs) override
    {
        if (transfers_++ == pausedTransfer_) time_.Advance(pauseNs_);
        return adapter_.Transfer(out, sampled, count, firstByteNs);
    }
    std::uint8_t Pins() const override { return adapter_.Pins(); }
    std::size_t Transfers() const { return transfers_; }

private:
    platform::PinStream& adapter_;
    platform::ManualTime& time_;
    std::size_t pausedTransfer_;
    std::uint64_t pauseNs_;
    std::size_t transfers_ = 0;
};

// One pause anywhere in the measurement, short or long, changes nothing.
TEST(Ft232rByteClock, OnePauseOfTheMachineDoesNotSpoilTheMeasurement)
{
    for (const unsigned bytesPerUnit : {1u, 16u, 64u}) {
        BoardFixture f(*FindSimulatedChip("tiny2313"));
        SimulatedFt232r adapter(f.board, {1000000, 4096, bytesPerUnit});
        f.port.reset();
        std::unique_ptr<platform::SerialPort> port = adapter.OpenAsIs();
        ASSERT_NE(port, nullptr);
        const auto setRate = [&adapter](std::uint32_t rate) {
            adapter.SetLibftdiRate(rate);
            return true;
        };
        PausingStream counting(*port->Stream(), f.time, SIZE_MAX, 0);
        ASSERT_TRUE(platform::MeasureFt232rByteClock(counting, setRate).Measured);
        for (std::size_t paused = 0; paused < counting.Transfers(); ++paused)
            for (const std::uint64_t pauseNs : {3000000ull, 40000000ull, 2000000000ull}) {
                SCOPED_TRACE(testing::Message() << bytesPerUnit << " bytes a unit, transfer " << paused << " paused "
                                                << pauseNs << " ns");
                PausingStream pausing(*port->Stream(), f.time, paused, pauseNs);
                const platform::TByteClockReading reading = platform::MeasureFt232rByteClock(pausing, setRate);
                EXPECT_TRUE(reading.Measured);
                EXPECT_EQ(reading.BytesPerUnit, bytesPerUnit);
            }
        port.reset();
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
