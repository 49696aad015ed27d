#pragma once

#include "avr_chips.h"
#include "communic.h"
#include "fuse_values.h"
#include "job_types.h"
#include "load_front_end.h"
#include "load_settings.h"

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

class TBoardSession;

// The jobs on the board, each a short list of operations over one board
// session, from the first jumper prompt to the closed port: a Load (find
// and erase the chip, write the image, verify it), a verification alone, a
// read, an erase, the chip's name, the fuses. Each call owns the port for
// its length and closes it on every way out, exceptions included. The
// delay loop and the front end belong to the caller.
class TLoadJob {
public:
    TLoadJob(const TLoadSettings& settings, TLoadFrontEnd& frontEnd, TDelayLoop& delay);
    ~TLoadJob();
    TLoadJob(const TLoadJob&) = delete;
    TLoadJob& operator=(const TLoadJob&) = delete;

    // The Load with the file named `fileName` read only after the chip was
    // erased: a file that cannot be read then leaves the chip erased. The
    // windows read and check the file first and call LoadImage.
    TJobResult Load(const std::string& portName, const std::string& fileName);
    // The Load with an image that was read and checked before the port is
    // opened; `fileName` only names it (a trace never overwrites it).
    TJobResult LoadImage(const std::string& portName, const std::vector<std::uint8_t>& image,
                         const std::string& fileName);
    // Programming Enable, then the verification pass; nothing is written.
    TJobResult Verify(const std::string& portName, const std::vector<std::uint8_t>& image,
                      const std::string& fileName);
    // The Load with the images in hand: a flash image is written as
    // LoadImage writes it, then the EEPROM's; an EEPROM image alone is
    // written without a Chip Erase, the flash untouched. Each is verified.
    TJobResult Write(const std::string& portName, const TMemoryImages& images);
    // Verifies each image given; nothing is written.
    TJobResult VerifyImages(const std::string& portName, const TMemoryImages& images);
    // Reads the flash into `flash` and the EEPROM into `eeprom`, each when
    // not null; `outputName` as for Read, and `eepromOutputName` the
    // EEPROM's file when both are read (the board's files spare both).
    TJobResult ReadMemories(const std::string& portName, std::uint32_t words, std::vector<std::uint8_t>* flash,
                            std::vector<std::uint8_t>* eeprom, const std::string& outputName,
                            const std::string& eepromOutputName = {});
    // Reads the whole flash into `flash` (word w's low byte at 2w): the
    // size the chip's signature gives, else `words`. `outputName` is the
    // file the flash goes to (a trace never overwrites it).
    TJobResult Read(const std::string& portName, std::uint32_t words, std::vector<std::uint8_t>& flash,
                    const std::string& outputName);
    // Finds the chip and erases it, as a Load does before it writes.
    TJobResult Erase(const std::string& portName);
    // Reads the chip's signature and says which chip it is; nothing else.
    TJobResult Identify(const std::string& portName);

    // Reads every fuse byte and the lock byte the chip has into `read`.
    TJobResult ReadFuses(const std::string& portName, TFuseValues& read);
    // Writes the bytes `request` names (never erasing), then reads them
    // back and compares the bits the chip uses; `read` gets what the chip
    // holds afterwards. A value that would cut this programmer off is
    // refused before anything is sent, unless `unsafeAllowed` and the
    // operator confirms it once more (a confirmation that answering every
    // prompt at once does not give).
    TJobResult WriteFuses(const std::string& portName, const TFuseValues& request, bool unsafeAllowed,
                          TFuseValues& read);
    // The chip a fuse job found by its signature; null before one did.
    const TAvrChip* FuseChip() const { return outcome_.FuseChip; }
    // After Refused: true when only the cut-off bits stood in the way.
    bool RefusedForCutOffOnly() const { return outcome_.RefusedForCutOffOnly; }

    // Asked from outside (a signal handler may store into it): the job
    // stops before its next instruction.
    void SetStopFlag(const std::atomic<bool>* stop) { stop_ = stop; }
    bool PortIsOpen() const;
    TChipState ChipState() const { return outcome_.ChipState; }

    // After PortFailed: what failed.
    const std::string& PortFailure() const { return outcome_.PortFailure; }

private:
    // The jobs above, each before its result is made honest (Ended).
    TJobResult WriteImages(const std::string& portName, const TMemoryImages& images);
    TJobResult VerifyEach(const std::string& portName, const TMemoryImages& images);
    TJobResult ReadInto(const std::string& portName, std::uint32_t words, std::vector<std::uint8_t>* flash,
                        std::vector<std::uint8_t>* eeprom, const std::string& outputName,
                        const std::string& eepromOutputName);
    TJobResult EraseTheChip(const std::string& portName);
    TJobResult NameTheChip(const std::string& portName);
    TJobResult ReadTheFuses(const std::string& portName, TFuseValues& read);
    TJobResult WriteTheFuses(const std::string& portName, const TFuseValues& request, bool unsafeAllowed,
                             TFuseValues& read);
    TJobResult Ended(TJobResult result);
    TJobResult RunLoad(const std::string& portName, const TMemoryImages& images, const std::string& fileName);
    TJobResult LoadOnce(TBoardSession& session, const std::string& portName, const TMemoryImages& images,
                        const std::string& fileName, bool measureHold);
    TJobResult WriteEepromAlone(TBoardSession& session, const std::string& portName, const TMemoryImages& images);
    TJobResult StartFuseJob(TBoardSession& session, const std::string& portName, const char* prompt,
                            const char* nothingDone);

    const TLoadSettings settings_; // a copy: the caller's may be a temporary
    TLoadFrontEnd& frontEnd_;
    TDelayLoop& delay_;
    const std::atomic<bool>* stop_ = nullptr;
    // The call under way's session; null between calls.
    TBoardSession* session_ = nullptr;
    // What the last call left, for the front end.
    TJobOutcome outcome_;
};
