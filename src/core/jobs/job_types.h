#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct TAvrChip;

// The texts of the job's prompts and warnings, as the operator reads them.
namespace load_text {
inline constexpr char kRunJumper[] =
    "Starting communication: Make sure that JP2 is in RUN position and press OK";
inline constexpr char kProgJumper[] =
    "Move JP2 to PROG position and press OK to check communication and erase flash memory";
inline constexpr char kProgJumperToRead[] = "Move JP2 to PROG position and press OK to read the flash memory";
inline constexpr char kProgJumperToWriteEeprom[] = "Move JP2 to PROG position and press OK to write the EEPROM";
inline constexpr char kProgJumperToReadFuses[] = "Move JP2 to PROG position and press OK to read the fuses";
inline constexpr char kProgJumperToWriteFuses[] = "Move JP2 to PROG position and press OK to write the fuses";
inline constexpr char kNoAnswer[] = "Communication failure";
inline constexpr char kReloadJumper[] =
    "Communication ok. Move JP2 to RUN position and back to PROG position (can sometimes be omitted). "
    "Then press OK to load the program";
inline constexpr char kFileError[] = "Error opening file ";
inline constexpr char kUnableToOpen[] = "Unable to open ";
} // namespace load_text

// How a job ended.
enum class TJobResult {
    Verified,       // written and verified, or verified alone
    Differences,    // the verification found a difference
    FlashRead,      // the flash was read
    Cancelled,      // Cancel at a prompt
    PortNotOpened,  // the port could not be opened
    NoAnswer,       // the chip did not answer
    FileError,      // the file could not be read
    BadImage,       // a bad record, or data beyond the chip's flash
    UnknownChip,    // an Atmel signature the table does not hold: nothing erased
    WrongChip,      // not the chip the operator expected: nothing erased or read
    Stopped,        // stopped from outside between two instructions
    Checked,        // a dry run found everything ready: nothing erased
    Erased,         // the chip was erased, as asked
    Identified,     // the chip's signature was read, as asked
    FusesRead,      // the fuses and lock byte were read
    Refused,        // a fuse value refused before anything was written
    HoldTooShort,   // a hold shorter than the default failed: nothing is ok
    PortFailed,     // the port failed under the job (a USB transfer): nothing was sent after it
};

// What the job has done to the chip so far, for an operator who stops it.
enum class TChipState {
    NothingSent,         // not one instruction went out
    Untouched,           // nothing that changes the chip was sent
    Erased,              // erased, nothing written yet
    PartlyWritten,       // erased, and the writing began
    Written,             // written whole, not yet verified
    EepromPartlyWritten, // the flash untouched, the EEPROM's writing began
    EepromAfterFlash,    // the flash written and verified, the EEPROM's writing began
    FusesPartlyWritten,  // the writing of fuse or lock bytes began
    TrialMisheard,       // a trial of the hold was misheard: nothing erased, but a fuse or
                         // EEPROM byte may have changed and was not yet checked
};

// The images of a job on the command line: the flash's, the EEPROM's, or
// both, each checked as Intel HEX and named by its file.
struct TMemoryImages {
    const std::vector<std::uint8_t>* Flash = nullptr;
    std::string FlashFile;
    const std::vector<std::uint8_t>* Eeprom = nullptr;
    std::string EepromFile;
};

// What a job leaves for its front end to read: live while it runs (the
// chip's state), and once it has ended.
struct TJobOutcome {
    TChipState ChipState = TChipState::NothingSent;
    // The chip a fuse job found by its signature; null before one did.
    const TAvrChip* FuseChip = nullptr;
    // After Refused: true when only the cut-off bits stood in the way.
    bool RefusedForCutOffOnly = false;
    // After PortFailed: what failed, for the operator.
    std::string PortFailure;
};
