#pragma once

#include "platform/ftdi_bitbang_port.h"
#include "platform/serial_port.h"

#include <memory>
#include <string>

// An FTDI FT232R opened through FTDI's D2XX library in synchronous
// bit-bang mode, on Windows: RTS, DTR and TXD driven, CTS read back, the
// lines clocked from a buffer (platform::PinStream). Closing it, on every
// way out, puts the chip back into its serial mode and closes the device,
// so that its COM port works as before.
namespace platform {

// The FT232R by its serial number (`where.Serial`), or the first one D2XX
// lists (empty serial); `where.BySerial` must be set. Null, with the reason
// in `whyNot`, when the library is missing, the device is not there, is no
// FT232R or cannot be had.
std::unique_ptr<SerialPort> OpenD2xxBitBang(const TFtdiWhere& where, std::string* whyNot);

} // namespace platform
