#pragma once

#include <atomic>
#include "platform/ft232r_byte_clock.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace platform {

// The pins of an adapter that clocks them from a buffer, as an FTDI chip
// does in its synchronous bit-bang mode: each byte written sets the output
// pins for one tick of the adapter's byte clock, and the pins are read just
// before each byte goes out, so the byte read back for byte i shows the
// pins as byte i-1 left them (FTDI knowledge base, "Synchronous Bit Bang
// Mode"). The bits are those of board_wiring.h.
class PinStream {
public:
    virtual ~PinStream() = default;

    // The adapter and its mode, for the status line: "FT232R, synchronous
    // bit-bang".
    virtual std::string Description() const = 0;

    // Sets the byte clock so that a byte lasts at least `ns`, and as little
    // more as the clock allows; for `ns` beyond the slowest clock, the
    // slowest. Returns the least time a byte lasts at the clock set (it may
    // last longer, never shorter): a level held `ns` is ceil(ns / result)
    // bytes.
    virtual std::uint64_t SetShortestByte(std::uint64_t ns) = 0;
    // The time of one tick of the byte clock as set, for the record of the
    // lines: what a byte lasts when the adapter keeps up.
    virtual std::uint64_t BytePeriodNs() const = 0;

    // The most bytes one Transfer takes.
    virtual std::size_t TransferLimit() const = 0;

    // Clocks `count` bytes (at most TransferLimit) out to the pins, one a
    // tick, and puts into `sampled[i]` the pins as read just before byte i
    // went out. Returns when the last byte is out. `firstByteNs` (optional)
    // receives when the first byte went out, on platform::MonotonicNs().
    // False when the adapter failed; what was clocked out is then unknown.
    virtual bool Transfer(const std::uint8_t* out, std::uint8_t* sampled, std::size_t count,
                          std::uint64_t* firstByteNs) = 0;

    // The byte the pins show now: the last one clocked out.
    virtual std::uint8_t Pins() const = 0;

    // What the last Transfer that failed met, for the operator: "The USB
    // transfer to the FT232R failed: ...".
    virtual std::string FailureText() const { return Description() + ": a transfer failed"; }
    // A Transfer waits for its adapter within a bound; once `stop` (set
    // from outside, a signal; null for none) reads true, a Transfer that
    // has already taken longer than its bytes need gives up at once.
    virtual void WatchForStop(const std::atomic<bool>* stop) { (void)stop; }
    // What was found of the byte clock when the adapter was opened, which
    // SetShortestByte sizes every byte from; never measured by default.
    virtual TByteClockReading ByteClock() const { return {}; }
};

} // namespace platform
