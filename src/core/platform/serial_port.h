#pragma once

// The three modem-control lines that the programmer uses, and TXD held in
// break for a cable that drives the chip's RESET from it.
// The byte exchange talks to this interface only; it never sees a file
// descriptor. Implementations: the serial ports of each system, the
// simulated board's connection, and the FTDI adapters in synchronous
// bit-bang mode, which also clock the lines from a buffer.
namespace platform {

class PinStream;

class SerialPort {
public:
    virtual ~SerialPort() = default;

    // Asserts (true) or clears (false) RTS. Returns false when the line
    // could not be switched; the exchange does not look at the result.
    virtual bool SetRts(bool asserted) = 0;

    // Asserts (true) or clears (false) DTR. Result as for SetRts.
    virtual bool SetDtr(bool asserted) = 0;

    // Reads CTS into `asserted`. Returns false when the modem status could
    // not be read; `asserted` is then left unchanged.
    virtual bool ReadCts(bool& asserted) = 0;

    // Holds TXD in break (true: the line at space) or lets it back to its
    // idle mark (false). Returns false when the line could not be switched;
    // a port that has no TXD to drive (the default) always does.
    virtual bool SetBreak(bool inBreak)
    {
        static_cast<void>(inBreak);
        return false;
    }

    // The same lines clocked from a buffer, on an adapter that can; null
    // (the default) on a port that switches one line a call.
    virtual PinStream* Stream() { return nullptr; }
};

} // namespace platform
