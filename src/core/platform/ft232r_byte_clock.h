#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

// The FT232R's byte clock in synchronous bit-bang, measured on the adapter
// in front of us rather than taken from one of the papers.
//
// The papers disagree on how many bytes a second the chip clocks for each
// unit of the rate libftdi is given (platform/ft232r_clock.h): 64 (16 times
// a baud rate of 4 times the rate: FTDI AN232R-01 with libftdi's factor),
// 16 (AN232R-01 read against the baud rate the chip is set to) or 1 (the
// rate taken as the byte rate itself, as other drivers do). The measurement
// decides between them.
//
// A burst of bytes that all repeat the pins as they stand (no line moves,
// no clock edge reaches the chip) is clocked out at a low rate, where even
// the fastest reading leaves USB time to spare, and timed on the monotonic
// clock from before the write to after the last sample came back. That
// time is never less than the bytes took, so the burst's time over its
// bytes is never a shorter period than the true one: a bound from above.
// Of the readings, the slowest whose shortest byte is within the least
// bound is taken. The true one is always within it; a slower one needs a
// byte four times as long, which only a USB delay of three times the
// bytes' own time could make up in every burst so far.
//
// Bursts grow fourfold up to one transfer's worth, each timed twice and the
// shorter time kept, so that one pause of the machine or the bus does not
// spoil it. The reading is taken when two bursts in a row name it, the
// later took at least twice as long as the one before (its bytes, not the
// delay, took the time) and it lasted long enough at that reading. Anything else (a transfer that failed, a bound below every
// reading, a delay that never lets the bytes show) is not conclusive, and
// the fastest reading is kept: every level then lasts at least as long as
// asked.
namespace platform {

// Bytes a second per unit of rate, slowest clock last.
inline constexpr unsigned kFt232rFastestReading = 64;

struct TByteClockReading {
    // False: nothing conclusive was measured and the fastest reading is kept.
    bool Measured = false;
    // The rate the bursts ran at, and the least time a byte took in them.
    std::uint32_t Rate = 0;
    double MeasuredNs = 0;
    // The reading every level is sized from.
    unsigned BytesPerUnit = kFt232rFastestReading;
    // What a transfer of one byte takes (the USB round trip and the host's
    // own part; each further byte adds its tick), from the two shortest
    // bursts: what the time a job will take counts for each of its
    // transfers. 0 when not measured.
    double TransferDelayNs = 0;

    // "FT232R byte clock: measured 13.1 us a byte at rate 1200 (64 bytes a
    // second per unit of rate)"; empty for an adapter never measured.
    std::string Text() const;
};

class PinStream;

// Sets the adapter's rate as libftdi is given it; false when it failed.
using SetRateFunction = std::function<bool(std::uint32_t rate)>;

// Measures the byte clock of the adapter behind `stream`, with bursts of
// the pins as they stand, the rate set through `setRate`. The rate is left
// at the measurement's: the caller sets its own afterwards.
TByteClockReading MeasureFt232rByteClock(PinStream& stream, const SetRateFunction& setRate);

} // namespace platform
