#pragma once

#include "platform/serial_port.h"
#include "sim/simulated_board.h"
#include "sim/simulated_ft232r.h"

#include <ftdi.h>

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// libftdi1 of the tests' own: a test program that links
// libftdi_double.cpp gets these functions in place of the library's, and
// the program's FTDI port then speaks, through its own libftdi calls, to a
// simulated FT232R in front of `board`. Install one for the length of a
// test; with none installed no device is found.
class LibftdiDouble {
public:
    explicit LibftdiDouble(SimulatedBoard& board, const SimulatedFt232r::Settings& settings = {})
        : adapter(board, settings)
    {
        current = this;
    }
    ~LibftdiDouble() { current = nullptr; }
    LibftdiDouble(const LibftdiDouble&) = delete;
    LibftdiDouble& operator=(const LibftdiDouble&) = delete;

    static LibftdiDouble* current;

    // The device on the bus.
    int bus = 3;
    int address = 17;
    std::string serial = "A12345";
    ftdi_chip_type type = TYPE_R;
    bool permissionDenied = false;

    // Faults. The first transfer that starts once the board has received
    // this many instructions clocks half its bytes out and fails.
    std::optional<std::size_t> failTransferAtInstruction;
    // Every write goes out, and its samples never come back.
    bool samplesNeverCome = false;
    // A write cannot be submitted.
    bool writeSubmitFails = false;
    // Called at every look at libusb's events: the time a program waits.
    std::function<void()> whileWaiting;
    // Called as the program lets the device go (its kernel driver comes
    // back then).
    std::function<void()> onClose;
    // The board's count of instructions when the transfer failed.
    std::optional<std::size_t> instructionsAtFailure;

    // What the program asked for ("cancel" for a transfer cancelled).
    std::vector<std::string> calls;
    // How often the program looked at libusb's events.
    std::size_t eventWaits = 0;
    ftdi_module_detach_mode detachMode = AUTO_DETACH_SIO_MODULE;
    int latencyMs = 16;
    unsigned char mask = 0;
    bool inBitBang = false;
    bool open = false;

    SimulatedFt232r adapter;
    std::unique_ptr<platform::SerialPort> pins; // the adapter's port while in bit-bang
};
