#pragma once

#include "job_types.h"

#include <cstdint>
#include <string>
#include <vector>

// What the command line adds to a failure for the operator: what to check,
// in the words of the board and the cable, and what the chip holds now.
// The job's own texts (the windows' too) come first, unchanged.

// After the port `target` (what the port name stands for) could not be
// opened: for an FTDI adapter, the cable, lsusb, the udev rule and the
// serial number; for a name that is a device in `devFolder` without its
// folder, that device. Empty when there is nothing to add.
std::string PortAdvice(const std::string& target, const std::string& devFolder = "/dev");

// "/dev/ttyUSB0" for "ttyUSB0" (or "USB0") when that device is there and
// `target` itself names nothing; else empty.
std::string NearPortName(const std::string& target, const std::string& devFolder);

// After "Communication failure": what to check, and what the chip holds.
// `chipAnswered`: it named itself before it stopped answering.
std::string NoAnswerAdvice(bool chipAnswered, TChipState state);
// After a verification whose differences came with unanswered reads.
std::string LinkFaultAdvice();

// What the terminal saw of a job, beside its result.
struct TJobSeen {
    bool chipAnswered = false; // the chip named itself
    bool linkFault = false;    // an instruction went unanswered on the way ("Communication error")
    TChipState state = TChipState::NothingSent;
    std::string lockText; // the lock bits, when they explain what was read
};

// What the command line adds after a job that ended with `result`: what
// to check when the chip did not answer, or stopped answering, and the
// lock bits when they explain a read or a verification. One line each;
// empty when there is nothing to add.
std::vector<std::string> AdviceAfterJob(TJobResult result, const TJobSeen& seen);

// What a stop or a Cancel leaves the chip in, for the operator to act on.
std::string ChipStateText(TChipState state);

// A chip whose lock bits explain a read of zeros or a verification's
// differences: `lockByte` as read, which of LB1 and LB2 are programmed.
std::string LockedChipText(std::uint8_t lockByte, bool lb1, bool lb2);
// The same for a chip whose lock hides its signature (it reads 00 01 02).
std::string LockedSignatureText();
