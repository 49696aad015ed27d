#include "failure_advice.h"

#include "line_choice.h"
#include "platform/file_paths.h"
#include "port_opener.h"
#include "sim/sim_target.h"

#include <cstdio>
#include <sys/stat.h>

namespace {

bool Exists(const std::string& path)
{
    struct stat status {};
    return platform::StatPath(path, status) == 0;
}

constexpr char kEraseClearsTheLock[] =
    "A Chip Erase clears the lock bits, and the flash with them: tarnwick-cli erase, or a write, which erases first.";

} // namespace

std::string NearPortName(const std::string& target, const std::string& devFolder)
{
    if (target.empty() || target.find('/') != std::string::npos || target.find('\\') != std::string::npos
        || Exists(target))
        return {};
    for (const std::string& name : {target, "tty" + target}) {
        const std::string device = devFolder + "/" + name;
        if (Exists(device)) return device;
    }
    return {};
}

std::string PortAdvice(const std::string& target, const std::string& devFolder)
{
#ifdef _WIN32
    // Windows reaches an FT232R through its COM port, and has no /dev.
    static_cast<void>(target);
    static_cast<void>(devFolder);
    return {};
#else
    if (NamesFtdiAdapter(target))
        return "Check: is the FT232R cable plugged in? lsusb lists it as 0403:6001 (Future Technology Devices). "
               "Opened by anyone but root it needs the udev rule packaging/70-tarnwick-ftdi.rules "
               "(the package installs it; then plug the cable in again). "
               "With more than one adapter, name one by its serial number: -P ftdi:SERIAL.";
    if (NamesSimulatedBoard(target)) return {};
    if (const std::string device = NearPortName(target, devFolder); !device.empty())
        return "Did you mean " + device + "? A device is named with its folder: -P " + device + ".";
    return {};
#endif
}

std::string ChipStateText(TChipState state)
{
    switch (state) {
    case TChipState::NothingSent: return "nothing was sent to the chip: it is as it was";
    case TChipState::Untouched: break;
    case TChipState::Erased: return "the chip is erased and nothing was written: write again";
    case TChipState::PartlyWritten: return "the chip is erased and partly written: write again";
    case TChipState::Written: return "the chip is written but was not verified: verify it";
    case TChipState::EepromPartlyWritten: return "the EEPROM is partly written, the flash untouched: write again";
    case TChipState::EepromAfterFlash:
        return "the flash is written and verified, the EEPROM partly written: write the EEPROM again";
    case TChipState::FusesPartlyWritten: return "fuse or lock bytes may have been written: read them with fuses";
    case TChipState::TrialMisheard:
        return "nothing was erased, but a trial of the hold was misheard and may have changed a fuse or EEPROM "
               "byte: read them (fuses, read --eeprom) before anything else";
    }
    return "nothing that changes the chip was sent: it is as it was";
}

std::string NoAnswerAdvice(bool chipAnswered, TChipState state)
{
    if (!chipAnswered) {
        std::string text = "The chip never answered. Check: JP2 in PROG when asked for it (in RUN the chip runs "
                           "its program and ignores the programmer), the board's power (the port does not power "
                           "the chip), the cable between the port and the board, and the hold: a chip on a slow "
                           "clock (16 kHz, a watch crystal) answers only at a longer one (--hold-us 200). ";
        if (state == TChipState::Erased)
            return text + "Nothing was erased: a chip that does not answer Programming Enable ignores the Chip "
                          "Erase after it (only if its answers were lost on the way back may it be erased: then "
                          "write again).";
        return text + "Nothing was erased or written: the chip holds what it held.";
    }
    return "The chip answered, then stopped. Check the cable, the board's power and JP2 (still in PROG?); on a "
           "slow adapter a longer hold helps (--hold-us 200). Now " + ChipStateText(state) + ".";
}

std::string LockedChipText(std::uint8_t lockByte, bool lb1, bool lb2)
{
    char byte[8];
    std::snprintf(byte, sizeof byte, "0x%02X", unsigned{lockByte});
    const std::string bits = lb1 && lb2 ? "LB1 and LB2 are programmed (lock mode 3: its flash can be"
                                          " neither read back, verified nor written)"
                             : lb1 ? "LB1 is programmed (lock mode 2: its flash can no longer be written)"
                                   : "LB2 is programmed";
    return "The chip is locked: its lock byte reads " + std::string(byte) + ", " + bits + ". " + kEraseClearsTheLock;
}

std::string LockedSignatureText()
{
    return "The chip is locked: its signature reads 00 01 02, which lock mode 3 (LB1 and LB2 programmed) shows "
           "in place of its own, and its flash can be neither read back nor verified. " + std::string(kEraseClearsTheLock);
}

std::string LinkFaultAdvice()
{
    return "The chip stopped answering on the way, so what it holds could not all be read back. Check the cable, "
           "the board's power and JP2 (still in PROG?); on a slow adapter a longer hold helps (--hold-us 200). "
           "Then write again.";
}

std::vector<std::string> AdviceAfterJob(TJobResult result, const TJobSeen& seen)
{
    std::vector<std::string> lines;
    if (result == TJobResult::NoAnswer) lines.push_back(NoAnswerAdvice(seen.chipAnswered, seen.state));
    if (result == TJobResult::Differences && seen.linkFault && seen.lockText.empty())
        lines.push_back(LinkFaultAdvice());
    const bool readOrVerified =
        result == TJobResult::Differences || result == TJobResult::FlashRead || result == TJobResult::NoAnswer;
    if (readOrVerified && !seen.lockText.empty()) lines.push_back(seen.lockText);
    return lines;
}
