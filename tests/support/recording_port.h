#pragma once

#include "platform/serial_port.h"

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

// A port that writes down every line operation and answers CTS reads from
// a script: the n-th read (from 0) returns ctsScript(n).
class RecordingPort final : public platform::SerialPort {
public:
    bool SetRts(bool asserted) override { return Record(asserted ? "SETRTS" : "CLRRTS"); }
    bool SetDtr(bool asserted) override { return Record(asserted ? "SETDTR" : "CLRDTR"); }
    bool ReadCts(bool& asserted) override
    {
        Record("GETCTS");
        const std::size_t read = ctsReads++;
        if (failCtsReads) return false;
        asserted = ctsScript ? ctsScript(read) : false;
        return true;
    }

    std::vector<std::string> operations;
    std::function<bool(std::size_t)> ctsScript;
    bool failCtsReads = false;
    std::size_t ctsReads = 0;

private:
    bool Record(const char* operation)
    {
        operations.emplace_back(operation);
        return true;
    }
};
