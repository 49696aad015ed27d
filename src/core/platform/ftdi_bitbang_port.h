#pragma once

#include "platform/serial_port.h"

#include <memory>
#include <string>

// An FTDI FT232R opened through libftdi1 in synchronous bit-bang mode: RTS,
// DTR and TXD driven, CTS read back, the lines clocked from a buffer
// (platform::PinStream). The kernel's serial driver is detached while the
// port is open and attached again at the close; the close also puts the
// chip back into its serial mode.
namespace platform {

// Where the adapter is: on the bus at an address, or by its serial number
// (empty: the first FT232R found).
struct TFtdiWhere {
    int Bus = 0;
    int Address = 0;
    int Interface = 0;
    std::string Serial;
    bool BySerial = false;
};

// The adapter as the operator names it by its serial number: "ftdi" for
// the first FT232R found, "ftdi:A12345" for one.
inline std::string FtdiNameFor(const TFtdiWhere& where)
{
    return where.Serial.empty() ? "ftdi" : "ftdi:" + where.Serial;
}

// The open port; null, with the reason in `whyNot`, when the adapter is not
// there, is no FT232R, or cannot be had (permissions, in use).
std::unique_ptr<SerialPort> OpenFtdiBitBang(const TFtdiWhere& where, std::string* whyNot);

} // namespace platform
