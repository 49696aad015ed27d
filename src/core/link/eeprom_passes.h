#pragma once

#include "communic.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// The bytes go out in batches of this many, and the bar moves at each: a
// whole EEPROM of 4 KiB takes some 40 s at the default hold.
inline constexpr std::size_t kEepromBytesPerBatch = 64;

// The EEPROM's passes, for a link whose chip is known and has an EEPROM.
// The image is Intel HEX with the EEPROM's byte addresses, checked whole
// against the chip's EEPROM before anything is written.

// Writes every byte the image names, a byte at a time. False after reporting a bad record, a byte
// beyond the EEPROM, or a stop.
bool ProgramEepromImage(const TProgrammerLink* link, const std::uint8_t* image, std::size_t length);
// Reads back every byte the image names and compares; each difference and
// the verdict go to the status line. False for a bad image, a stop, or a
// read not echoed where every echo counts.
bool VerifyEepromImage(const TProgrammerLink* link, const std::uint8_t* image, std::size_t length, bool* allGood);
// The EEPROM's differences as the command line lists the flash's: the
// first kShown of them, each a line of its own, then one line that counts
// the rest: "... and 5 more bytes differ".
class TEepromDifferences {
public:
    static constexpr int kShown = 10;
    // `rest` ends the line that counts the rest ("differ").
    TEepromDifferences(TStatusReporter* reporter, const char* rest) : reporter_(reporter), rest_(rest) {}
    void Add(const std::string& text);
    // Says how many were not shown, when some were not.
    void End();

private:
    TStatusReporter* reporter_;
    const char* rest_;
    int count_ = 0;
};

// The status texts of a first reading of the EEPROM and of a second one
// that checks it.
inline constexpr char kReadingEeprom[] = "Reading EEPROM, please wait...";
inline constexpr char kReadingEepromAgain[] = "Reading EEPROM again to check, please wait...";
// Reads the whole EEPROM into `eeprom`, saying `status` first. False when a
// read was not echoed (each is reported) or on a stop.
bool ReadEeprom(const TProgrammerLink* link, std::vector<std::uint8_t>& eeprom, const char* status = kReadingEeprom);
// Which of the EEPROM's bytes the image names, by address; false after
// reporting a bad record.
bool NamedEepromBytes(const TProgrammerLink* link, const std::uint8_t* image, std::size_t length,
                      std::vector<bool>& named);
