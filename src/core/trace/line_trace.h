#pragma once

#include "platform/board_wiring.h"
#include "platform/serial_port.h"

#include <memory>
#include <string>
#include <vector>

// A record of the programming lines that logic-analyser software reads: a
// Value Change Dump (timescale 1 us) with the chip's signals SCK, MOSI and
// MISO as the chip sees them behind the board's inverting converters, and
// the port's RTS, DTR and CTS (1 = asserted) in a second scope; on a cable
// that drives RESET from TXD, the chip's RESET and the port's TXD (1 = in
// break) too, a fourth signal in each.
//
// The recorder stands between the program and a port and forwards every
// call unchanged. It writes a line change when the port has carried it out
// (a call that fails changed nothing on the wire), and the level of CTS at
// each read that succeeds. Time stamps come from platform::MonotonicNs(),
// counted from the open; a change in the same microsecond as the one before
// it is stamped one microsecond later, so no edge is lost to the file's
// resolution. The file is streamed through a fixed buffer and flushed and
// closed with the port.
//
// A trace that cannot be written never disturbs the port: the problem is
// said once on standard error, and the port goes on without the record.

// `port` recording into the file at `path`, written anew; `portLabel` (the
// port's name and what it stands for, "COM1 (sim)") goes into the file's
// header. Only a regular file, or a new one, takes a trace, and never a
// file that `protectedPaths` names (the job's images and outputs, the
// simulated board's files), under any of its names: anything else is
// refused before a byte of it changes. When the file is refused or cannot
// be created, says so on standard error and hands back `port` itself.
// Null stays null. `reset` says how RESET is wired, and so whether it is
// recorded and at which level.
std::unique_ptr<platform::SerialPort> RecordLines(std::unique_ptr<platform::SerialPort> port,
                                                  const std::string& path, const std::string& portLabel,
                                                  const std::vector<std::string>& protectedPaths,
                                                  TResetWiring reset = TResetWiring::Jumper);

