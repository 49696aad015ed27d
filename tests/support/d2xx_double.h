#pragma once

#include "platform/d2xx_library.h"
#include "platform/serial_port.h"
#include "sim/simulated_board.h"
#include "sim/simulated_ft232r.h"

#include <deque>
#include <memory>
#include <string>
#include <vector>

// D2XX of the tests' own: the ftd2xx.dll built from d2xx_double_library.cpp
// lies beside the test program, and while one of these lives its calls are
// served here, the program's D2XX port then speaking, through its own
// calls, to a simulated FT232R in front of `board`. The devices listed are
// `devices`; the first FT232R among them is the simulated one.
class D2xxDouble {
public:
    struct Device {
        std::string serial;
        DWORD type = platform::kFtDevice232R;
        LONG comPort = -1;
        bool openElsewhere = false;
    };

    // `serve`: installed in the ftd2xx.dll beside the program; false where
    // the library itself is built on this double (d2xx_board_library.cpp).
    explicit D2xxDouble(SimulatedBoard& board, const SimulatedFt232r::Settings& settings = {}, bool serve = true);
    ~D2xxDouble();
    D2xxDouble(const D2xxDouble&) = delete;
    D2xxDouble& operator=(const D2xxDouble&) = delete;

    static D2xxDouble* current;
    // The calls that serve the program's D2XX calls.
    static const platform::TD2xxFunctions& Functions();

    std::vector<Device> devices{{"A12345", platform::kFtDevice232R, 5, false}};
    // Each FT_Read returns at most this many bytes (0: all there are).
    std::size_t readPiece = 0;
    // Every FT_Write fails from the n-th on (0: none fails).
    int failWritesFrom = 0;

    // What the program asked for.
    std::vector<std::string> calls;
    int latencyMs = 16;
    unsigned char mask = 0;
    bool inBitBang = false;
    int openHandles = 0;
    int writes = 0;

    SimulatedFt232r adapter;
    std::unique_ptr<platform::SerialPort> pins; // the adapter's port while in bit-bang
    std::deque<std::uint8_t> samples;          // sampled, not yet read

private:
    bool serving_;
};
