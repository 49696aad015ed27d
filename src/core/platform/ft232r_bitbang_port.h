#pragma once

#include "platform/board_wiring.h"
#include "platform/ft232r_byte_clock.h"
#include "platform/ft232r_clock.h"
#include "platform/pin_stream.h"
#include "platform/serial_port.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace platform {

// An FT232R in synchronous bit-bang mode, whichever library reaches it
// (libftdi1 on Linux, FTDI's D2XX on Windows): the modem lines and TXD are
// pins of one stream, each single-line call a one-byte transfer, and every
// level is sized from the byte clock measured when the adapter was opened.
// What goes to the adapter itself, the transfers and the rate, is the
// library's.
class Ft232rBitBangPort : public SerialPort, public PinStream {
public:
    bool SetRts(bool asserted) override;
    bool SetDtr(bool asserted) override;
    // TXD is D0, an output of the same stream: a break is the pin low.
    bool SetBreak(bool inBreak) override;
    bool ReadCts(bool& asserted) override;
    PinStream* Stream() override { return this; }

    std::string Description() const override { return "FT232R, synchronous bit-bang"; }
    std::uint64_t SetShortestByte(std::uint64_t ns) override;
    std::uint64_t BytePeriodNs() const override;
    std::size_t TransferLimit() const override { return kTransferBytes; }
    std::uint8_t Pins() const override { return pins_; }
    TByteClockReading ByteClock() const override { return byteClock_; }

protected:
    // Bytes a transfer: libftdi's own default chunk, read and written
    // together, so that the chip never waits for room for its samples
    // longer than one transfer takes.
    static constexpr std::size_t kTransferBytes = 4096;

    // Sets the adapter's rate, as libftdi counts it (ft232r_clock.h);
    // false when the adapter refused it.
    virtual bool SetRate(std::uint32_t libftdiRate) = 0;

    // The clock for the default hold, from the fastest documented reading;
    // false when the adapter took no rate.
    bool StartTheClock();
    // Measures the byte clock, with the lines as they stand, and sets the
    // clock for the default hold again from what was found.
    void MeasureTheClock();
    bool WriteOne(std::uint8_t pins);
    // The pins the last byte of a transfer leaves.
    void PinsLeftAt(std::uint8_t pins) { pins_ = pins; }
    // The time of one tick of the clock as set.
    double TickNs() const { return clock_.TickNs; }
    // When the first of `count` bytes went out, the last one's sample just
    // come back: no later than a tick a byte before now.
    std::uint64_t FirstByteNs(std::size_t count) const;

private:
    TFt232rClock clock_;
    TByteClockReading byteClock_;
    std::uint8_t pins_ = kPinsAfterOpen;
};

} // namespace platform
