#pragma once

#include "platform/serial_port.h"
#include "sim/simulated_board.h"
#include "sim/simulated_ft232r.h"

#include <ftdi.h>

#include <memory>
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

    // What the program asked for.
    std::vector<std::string> calls;
    ftdi_module_detach_mode detachMode = AUTO_DETACH_SIO_MODULE;
    int latencyMs = 16;
    unsigned char mask = 0;
    bool inBitBang = false;
    bool open = false;

    SimulatedFt232r adapter;
    std::unique_ptr<platform::SerialPort> pins; // the adapter's port while in bit-bang
};
