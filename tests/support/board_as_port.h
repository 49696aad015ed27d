#pragma once

#include "port_opener.h"
#include "sim/simulated_board.h"

#include <string>

// Makes `board` the port named `portName` for as long as it lives; every
// other name cannot be opened. Never a serial device.
class BoardAsPort {
public:
    explicit BoardAsPort(SimulatedBoard& board, std::string portName = "COM1")
    {
        SetPortOpener([&board, portName](const std::string& name, std::string* whyNot) {
            auto port = name == portName ? board.Connect() : nullptr;
            if (!port && whyNot) *whyNot = name + ": no test board here";
            return port;
        });
    }
    ~BoardAsPort() { SetPortOpener({}); }
    BoardAsPort(const BoardAsPort&) = delete;
    BoardAsPort& operator=(const BoardAsPort&) = delete;
};
