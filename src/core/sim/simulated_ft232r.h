#pragma once

#include "platform/serial_port.h"
#include "sim/simulated_board.h"

#include <cstddef>
#include <cstdint>
#include <memory>

// An FT232R USB adapter in front of the simulated board, as the program
// uses it in synchronous bit-bang mode: its UART's pins become eight I/O
// lines, TXD D0, RXD D1, RTS# D2, CTS# D3, DTR# D4, DSR# D5, DCD# D6, RI# D7
// (FTDI knowledge base, "Synchronous Bit Bang Mode"), each modem line
// asserted when its pin is low (the adapter's RS-232 driver inverts). This
// copy of the pin order is the adapter's own, kept apart from the
// program's, so that a mistake on either side fails a test.
//
// What the real chip does, on the clock in use:
// - Each byte written sets the output pins at one tick of the byte clock:
//   `bytesPerUnit` bytes a second per unit of the rate libftdi is given, 64
//   by default (16 times the baud rate, the baud rate as libftdi sets it
//   from the rate asked for: platform/ft232r_clock.h), or 16 or 1, the
//   other readings of the papers; as fast as libftdi's rounding can make
//   it, 5 % above the rate asked, so that every level is as short as the
//   real chip may make it. The last byte stays on the pins until the next
//   transfer.
// - The pins are read just before each byte goes out: the byte read back
//   for byte i shows the pins before it (the answer runs one byte behind).
// - A transfer reaches the chip half a USB round trip after it is made, and
//   its last sample comes back half a round trip after the last byte.
//   With libftdi's latency timer at its 1 ms least, a round trip is about
//   1 ms.
// - It holds 128 bytes written and 256 bytes sampled (platform/
//   ft232r_clock.h); a transfer larger than the host's limit is refused.
// The board checks the timing of every line change (phases, write waits,
// violations) as it does for the modem lines. Closing the port puts the
// chip back into its serial mode.
class SimulatedFt232r {
public:
    enum class Mode { Serial, SyncBitBang };

    struct Settings {
        std::uint64_t roundTripNs = 1000000;
        std::size_t transferLimit = 4096;
        unsigned bytesPerUnit = 64;
    };

    explicit SimulatedFt232r(SimulatedBoard& board) : SimulatedFt232r(board, Settings{}) {}
    SimulatedFt232r(SimulatedBoard& board, const Settings& settings);
    SimulatedFt232r(const SimulatedFt232r&) = delete;
    SimulatedFt232r& operator=(const SimulatedFt232r&) = delete;

    // The adapter opened as the program opens it: in synchronous bit-bang,
    // RTS, DTR and TXD driven, at the levels a serial port has after its
    // open, its byte clock measured as the program measures it. Null while
    // it is open already, or when the board cannot be connected (in use,
    // unplugged). The adapter must outlive the port.
    std::unique_ptr<platform::SerialPort> Open();
    // The same without the measurement, at the rate last set: for a double
    // of a driver library, whose own calls do what the program does.
    std::unique_ptr<platform::SerialPort> OpenAsIs();

    Mode CurrentMode() const { return mode_; }
    SimulatedBoard& Board() { return board_; }
    const Settings& GetSettings() const { return settings_; }

    // What went through it since it was made.
    std::size_t Transfers() const { return transfers_; }
    std::uint64_t BytesClocked() const { return bytesClocked_; }
    // The shortest time the clock line (RTS) stayed at one level since
    // ForgetClockLevels, on the clock in use; 0 while it has not moved twice.
    std::uint64_t ShortestClockLevelNs() const { return shortestClockLevelNs_; }
    void ForgetClockLevels();

    // --- Used by the port ---
    void Close();
    std::uint64_t SetClockFor(std::uint64_t ns, unsigned bytesPerUnit);
    // The byte clock for a rate given to libftdi's ftdi_set_baudrate in
    // bit-bang mode (what a test double of libftdi is told).
    void SetLibftdiRate(std::uint32_t rate);
    double TickNs() const { return tickNs_; }
    bool Transfer(const std::uint8_t* out, std::uint8_t* sampled, std::size_t count, std::uint64_t* firstByteNs);
    std::uint8_t Pins() const { return pins_; }

private:
    std::unique_ptr<platform::SerialPort> OpenPort(bool measure);
    std::uint8_t Sample(std::uint64_t atNs, bool& ok);
    void NoteClockLevel(std::uint64_t atNs);
    bool Drive(std::uint64_t atNs, std::uint8_t pins);

    SimulatedBoard& board_;
    Settings settings_;
    Mode mode_ = Mode::Serial;
    std::unique_ptr<platform::SerialPort> connector_;
    std::uint8_t pins_ = 0;
    double tickNs_ = 0;
    // When the last byte went out; the next goes a tick later at the soonest.
    double lastByteNs_ = 0;
    std::size_t transfers_ = 0;
    std::uint64_t bytesClocked_ = 0;
    std::uint64_t clockChangedNs_ = 0; // 0 until the clock first moves
    std::uint64_t shortestClockLevelNs_ = 0;
};
