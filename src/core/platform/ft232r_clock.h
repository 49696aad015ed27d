#pragma once

#include <cstddef>
#include <cstdint>

// The FT232R's byte clock in bit-bang mode, as libftdi sets it.
//
// - The chip's baud rate is 3 MBaud divided by n + x/8, n from 2 to 16384
//   (FT232R datasheet DS_FT232R, "Baud Rates"; the same table in the
//   FT232R cable datasheet DS_US232R-10, 2.1.9): 183 baud to 3 MBaud.
// - In bit-bang mode the byte clock runs at 16 times the baud rate (FTDI
//   AN232R-01, "Bit Bang Modes for the FT232R and FT245R", as libftdi's
//   own notes quote it). In synchronous mode each byte also takes several
//   steps of that clock (AN232R-01's timing diagram), and USB may hold a
//   byte back: a byte can last longer, never shorter.
// - libftdi multiplies a rate given in bit-bang mode by 4 before it
//   encodes it ("bitbang baudrates are automatically multiplied by 4",
//   ftdi_set_baudrate), and sets the nearest rate the divisor allows,
//   refusing one more than 5 % off.
// So libftdi's rate V gives a baud rate of about 4 V, at most 5 % more,
// and bytes of at least 1 / (64 V x 1.05).
namespace platform {

struct TFt232rClock {
    // What ftdi_set_baudrate is given once the chip is in bit-bang mode.
    std::uint32_t LibftdiRate = 0;
    // The least a byte lasts at that rate.
    std::uint64_t ShortestByteNs = 0;
    // A tick of the byte clock at exactly the rate asked: 1 / (64 V), or
    // 1 / (n V) for a chip measured at n bytes per unit of rate.
    double TickNs = 0;
};

// The slowest clock whose bytes last at least `ns` each (the fastest the
// chip has for shorter times, the slowest for longer ones), for a chip that
// clocks `bytesPerUnit` bytes a second per unit of rate (64 unless it was
// measured otherwise: platform/ft232r_byte_clock.h).
TFt232rClock Ft232rClockFor(std::uint64_t ns, unsigned bytesPerUnit = 64);
// The clock at the rate `rate` (within the chip's rates).
TFt232rClock Ft232rClockAtRate(std::uint32_t rate, unsigned bytesPerUnit = 64);

// The FT232R's buffers (DS_FT232R, "FIFO RX Buffer", "FIFO TX Buffer"):
// what the host writes waits in the 128-byte receive buffer until it is
// clocked out; the pins sampled wait in the 256-byte transmit buffer until
// the host reads them. In synchronous mode the chip clocks a byte out only
// when there is room for its sample, so a host that writes more than both
// hold without reading stalls it.
inline constexpr std::size_t kFt232rReceiveBufferBytes = 128;
inline constexpr std::size_t kFt232rTransmitBufferBytes = 256;

} // namespace platform
