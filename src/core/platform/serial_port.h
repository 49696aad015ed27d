#pragma once

// The three modem-control lines that the programmer uses, and nothing else.
// The byte exchange talks to this interface only; it never sees a file
// descriptor. Two implementations exist: the Linux serial port and the
// simulated board's connection.
namespace platform {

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
};

} // namespace platform
