#pragma once

#include "platform/serial_port.h"

#include <functional>
#include <memory>
#include <string>

// The one place the window gets its port from. A port name is one of
// "COM1".."COM4". By default "COMn" is /dev/ttyS(n-1); TARNWICK_COMn names
// another device instead, or "sim" for a simulated board kept in memory, or
// "sim:FILE" for one whose flash is kept in FILE.
// An opener returns null when the port cannot be opened and then puts the
// reason into `whyNot` (when given), in words for the operator.
using PortOpener =
    std::function<std::unique_ptr<platform::SerialPort>(const std::string& portName, std::string* whyNot)>;

// Opens `portName` with the opener in force; null when it cannot be opened,
// with the reason in `whyNot` (optional).
std::unique_ptr<platform::SerialPort> OpenPortByName(const std::string& portName,
                                                     std::string* whyNot = nullptr);

// Replaces the opener (tests hand out connections to a board they keep);
// an empty function restores the default.
void SetPortOpener(PortOpener opener);

// What `portName` maps to: a device path, "sim" or "sim:FILE"; empty when
// the name is not one of COM1..COM4.
std::string PortTarget(const std::string& portName);
