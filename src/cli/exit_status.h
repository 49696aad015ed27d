#pragma once

#include "load_job.h"

// tarnwick-cli's exit statuses, for Makefiles and scripts.
enum TExitStatus : int {
    kExitDone = 0,
    kExitNoAnswer = 1,
    kExitDifferences = 2,
    kExitBadFile = 3,
    kExitPortNotOpened = 4,
    kExitCancelled = 5,
    kExitUnknownChip = 6, // or not the chip that -p names
    kExitUsage = 64,
    kExitCannotWrite = 73,
    kExitSignalBase = 128, // plus the signal's number, as shells report it
};

inline int ExitStatusFor(TJobResult result)
{
    switch (result) {
    case TJobResult::Verified:
    case TJobResult::FlashRead:
    case TJobResult::Checked:
    case TJobResult::Erased:
    case TJobResult::Identified:
    case TJobResult::FusesRead: return kExitDone;
    case TJobResult::Refused: return kExitUsage;
    case TJobResult::Differences:
    case TJobResult::HoldTooShort: return kExitDifferences;
    case TJobResult::Cancelled: return kExitCancelled;
    case TJobResult::PortNotOpened: return kExitPortNotOpened;
    case TJobResult::NoAnswer:
    case TJobResult::PortFailed: return kExitNoAnswer;
    case TJobResult::FileError:
    case TJobResult::BadImage: return kExitBadFile;
    case TJobResult::UnknownChip:
    case TJobResult::WrongChip: return kExitUnknownChip;
    case TJobResult::Stopped: break;
    }
    return kExitSignalBase;
}
