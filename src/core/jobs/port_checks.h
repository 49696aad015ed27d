#pragma once

#include "load_settings.h"

#include <string>
#include <vector>

// What is checked about a port before it is opened, where the front ends
// and the job alike can ask: the files a trace must spare, and whether the
// port has the lines the settings ask for.

// The files the simulated board behind `portName` keeps its memories in:
// its flash file and, beside it, FILE.eeprom (for a chip with an EEPROM)
// and FILE.fuses, whether or not they exist yet. None for any other port,
// nor for a board that keeps its memories in memory.
std::vector<std::string> SimulatedBoardFiles(const std::string& portName, const TLoadSettings& settings);

// Why the trace of the settings may not be written by a job on `portName`
// that reads or writes `jobFiles` (the images, a read's outputs): it is one
// of those files, or one of the simulated board's, under any of its names
// (by device and inode, or by the full path when it does not exist yet),
// and writing it would replace that file. "TRACE and FILE are one file:
// ..."; empty when there is no trace or it may be written.
std::string TraceFileRefusal(const std::string& portName, const TLoadSettings& settings,
                             const std::vector<std::string>& jobFiles);

// Why `portName` cannot be driven as the settings ask, or empty: the
// modem lines asked for (--lines modem, TARNWICK_LINES=modem) on an
// FT232R that libftdi names ("ftdi", "ftdi:SERIAL") or the simulated one
// ("sim-ft232r..."), which are reached in synchronous bit-bang only.
std::string ModemLinesRefusal(const std::string& portName, const TLoadSettings& settings);
