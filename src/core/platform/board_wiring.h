#pragma once

#include <cstdint>

// How the board joins the port's modem lines to the chip's programming
// pins. Every line passes an inverting level converter: RTS asserted holds
// SCK low, DTR asserted presents a 0 on MOSI, and the chip's MISO at 0
// asserts CTS. The exchange and the line trace both read the wiring from
// here; the simulated board keeps its own copy, as an independent check.
//
// On an FTDI adapter in synchronous bit-bang mode the same lines are bits of
// the byte clocked out and sampled back: the UART's pins become D0 to D7 in
// the order TXD, RXD, RTS#, CTS#, DTR#, DSR#, DCD#, RI# (FTDI knowledge
// base, "Synchronous Bit Bang Mode"; FTDI AN232R-01, "Bit Bang Modes for
// the FT232R and FT245R"). The FT232R's modem lines are active low at its
// pins (RTS#, CTS#, DTR#: FT232R datasheet DS_FT232R, pin descriptions),
// and the adapter's RS-232 driver inverts each pin once more to RS-232
// levels (USB-RS232 cable datasheet DS_US232R-10, built on the FT232R): a
// line asserted on the RS-232 side is its pin driven low. The board's own
// converters then invert again, so each chip signal follows its pin's
// level: SCK = D2, MOSI = D4, MISO = D3.
struct TBoardLine {
    const char* hostName; // the port's modem line
    const char* chipName; // the chip's pin behind it
    bool inverted;
    std::uint8_t bitBangPin; // its bit in a synchronous bit-bang byte
};

inline constexpr TBoardLine kClockLine{"RTS", "SCK", true, 1u << 2};
inline constexpr TBoardLine kDataToChipLine{"DTR", "MOSI", true, 1u << 4};
inline constexpr TBoardLine kDataFromChipLine{"CTS", "MISO", true, 1u << 3};
// TXD keeps the UART's idle level (mark: the pin high) while the lines are
// clocked from a buffer, unless a cable drives RESET from it.
inline constexpr std::uint8_t kIdleTxdPin = 1u << 0;

// Where the chip's RESET comes from. The board's own wiring is jumper JP2,
// moved by the operator at each prompt. The common serial programming
// cable (PonyProg's SI-Prog; avrdude's "ponyser", "reset=!txd sck=rts
// mosi=dtr miso=cts") has the board's three lines and RESET on TXD: TXD in
// break, the line at space, holds RESET low (avrdude's serbb sets "txd" 1
// with TIOCSBRK, and ponyser's inverted RESET 0, the chip held for
// programming, is that 1). On an FT232R in bit-bang mode TXD is pin D0 of
// the same stream: the pin driven low leaves the adapter's RS-232 driver
// at space, as a break does (the pin idles high at mark). `InvertedTxd` is
// a cable that inverts the line once more: a break lets RESET high.
enum class TResetWiring { Jumper, Txd, InvertedTxd };

// RESET as a line of the board: TXD "asserted" is TXD in break (on an
// FT232R, D0 low).
inline constexpr TBoardLine kResetLine{"TXD", "RESET", true, kIdleTxdPin};

// Whether TXD is to be in break for RESET to stand at `high`.
constexpr bool BreakFor(TResetWiring wiring, bool high)
{
    return wiring == TResetWiring::InvertedTxd ? high : !high;
}
// RESET's level (true = high) for TXD in break or not.
constexpr bool ResetLevel(TResetWiring wiring, bool inBreak)
{
    return wiring == TResetWiring::InvertedTxd ? inBreak : !inBreak;
}
// The pins driven in bit-bang mode; the others are inputs.
inline constexpr std::uint8_t kBitBangOutputs = kIdleTxdPin | kClockLine.bitBangPin | kDataToChipLine.bitBangPin;

// The chip's level (true = high) for a modem line's state (true = asserted).
constexpr bool ChipLevel(const TBoardLine& line, bool asserted) { return asserted != line.inverted; }
// The modem line's state that puts `high` on the chip's pin.
constexpr bool LineStateFor(const TBoardLine& line, bool high) { return high != line.inverted; }
// An asserted modem line is its bit-bang pin driven low.
constexpr bool PinHighFor(bool asserted) { return !asserted; }
constexpr bool AssertedForPin(bool pinHigh) { return !pinHigh; }

// The byte that sets `line` asserted or not in `pins`.
constexpr std::uint8_t WithLine(std::uint8_t pins, const TBoardLine& line, bool asserted)
{
    return static_cast<std::uint8_t>(PinHighFor(asserted) ? pins | line.bitBangPin : pins & ~line.bitBangPin);
}
// Whether `line` is asserted in the bit-bang byte `pins`.
constexpr bool LineAsserted(std::uint8_t pins, const TBoardLine& line)
{
    return AssertedForPin((pins & line.bitBangPin) != 0);
}
// The pins as a modem-line port leaves them after its open: RTS and DTR
// asserted, TXD idle.
inline constexpr std::uint8_t kPinsAfterOpen =
    WithLine(WithLine(kIdleTxdPin, kClockLine, true), kDataToChipLine, true);
