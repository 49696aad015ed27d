#pragma once

#include "board_session.h"

// The step before a Chip Erase that measures the hold on the board: the
// hold for the passes, found on the chip that just answered with
// `signature`, and set in the session. A chip that lost step in a trial
// and would not come back is left alone: nothing was erased. A trial that
// goes wrong sends the chip bits it did not mean, which could in principle
// form a write: what the Chip Erase would not clear (the fuses, and the
// EEPROM under EESAVE) is read before and, after a trial that failed,
// compared and put back, but only a value the fuse job would write
// without a question. Verified means: go on to the erase.
TJobResult MeasureTheHold(TBoardSession& session, const TAgreed<TSignature>& signature);
