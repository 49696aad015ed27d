#pragma once

#include "platform/serial_port.h"
#include "status_reporter.h"
#include "timerfuncs.h"

#include <cstddef>
#include <cstdint>
#include <string>

// What the exchange, the device commands and both passes work with: the
// open port and the calibrated delay. It owns neither.
struct TProgrammerLink {
    platform::SerialPort* Port;
    TDelayLoop* Delay;
};

// What a chip echoes during Programming Enable when it answers: the
// instruction's own second byte, 0x53 ("S").
inline constexpr std::uint8_t kChipAnswered = 0x53;

// --- Status line -----------------------------------------------------------

// Replaces the status line's text; nothing else.
void ShowStatus(const std::string& text);
// Shows "Line <number>: <message>" and returns false, so a caller can hand
// the result on as its own failure.
bool ReportLineError(const std::string& message, std::uint32_t number);
// Moves the progress bar (0 to 100).
void ShowProgress(int position);

// --- Bit-serial exchange ---------------------------------------------------

// Clocks `value` out on DTR, most significant bit first, and the chip's
// answer in on CTS; RTS is the clock. Returns the byte received.
std::uint8_t ExchangeByte(const TProgrammerLink* link, std::uint8_t value);

// --- Device commands ---------------------------------------------------------
// A word value carries the program word's high byte in bits 0-7 and its low
// byte in bits 8-15: the four hex digits of the word as a HEX file lists them.

// Programming Enable, then Chip Erase whatever the answer. Returns the byte
// echoed during Programming Enable: 0x53 when the chip answered.
std::uint8_t EnableAndErase(const TProgrammerLink* link);
// Programming Enable alone; reports "Line 0: Chip detection failed." and
// returns false when the chip does not answer.
bool EnableProgramming(const TProgrammerLink* link);
// Writes one program word, high byte first, pausing 4 ms after each byte.
// Returns false at the first instruction the chip did not echo.
bool WriteProgramWord(const TProgrammerLink* link, std::uint16_t address, std::uint16_t value);
// Reads one program word. On failure `value` holds what was gathered.
bool ReadProgramWord(const TProgrammerLink* link, std::uint16_t address, std::uint16_t& value);

// --- Image passes ------------------------------------------------------------

// Checks every record of the Intel HEX image, then writes its data into the
// chip. Returns false (with nothing written when a record is bad) when a
// record is ill-formed or the chip stops answering Programming Enable.
bool ProgramHexImage(const TProgrammerLink* link, const std::uint8_t* image, std::size_t length);
// Reads back every byte the image names and compares; shows the verdict.
// Returns false only when the image holds a bad record.
bool VerifyHexImage(const TProgrammerLink* link, const std::uint8_t* image, std::size_t length);
