#pragma once

#include "board_session.h"
#include "fuse_values.h"

// The fuse and lock bytes' operations over a session whose link knows its
// chip. Only these write fuses, and nothing here ever erases the chip: a
// value that would take the chip from this programmer is stopped before
// anything is sent.

// Bytes the chip does not have and an unprogrammed SPIEN are refused
// outright; a value that cuts the programmer off only passes when
// `unsafeAllowed` and confirmed once more. Verified means: go on.
TJobResult CheckFuseRequest(TBoardSession& session, const TAvrChip& chip, const TFuseValues& request,
                            bool unsafeAllowed);
// Asks before a low fuse that changes the chip's clock the way the
// operator must know of, with a typed yes: such a chip answers again only
// once the operator adds hardware (a clock, a crystal) or a longer hold.
// `now` holds both readings of the chip's bytes; a question is asked when
// either reading would ask it. Verified means: go on.
TJobResult ConfirmClockSource(TBoardSession& session, const TFuseValues& request, const TTwoReadings<TFuseValues>& now);
// Asks before a low fuse whose clock is too slow for the default hold,
// naming the hold the chip needs from then on; refuses when every prompt
// is answered at once and the hold asked for is not long enough.
TJobResult ConfirmSlowClock(TBoardSession& session, std::uint8_t low, const TSlowClock& slow);
// The questions ConfirmClockSource asks before a low fuse `wanted` on a
// chip whose low fuse is `now`: a clock from outside the chip that it does
// not run on yet, or an internal one slower than it runs on and too slow
// for the default hold.
bool ChangesToAnOutsideClock(const TAvrChip& chip, std::uint8_t now, std::uint8_t wanted);
bool SlowsTheClock(const TAvrChip& chip, std::uint8_t now, std::uint8_t wanted);
// Writes the bytes `request` names: low, high, extended, then lock.
// `fusesNow` is what the chip holds, read twice alike before the decision
// to write was taken on it: there is no fuse write without it.
TJobResult WriteFuseBytes(TBoardSession& session, const TFuseValues& request, const TAgreed<TFuseValues>& fusesNow);
// Reads the bytes back into `read` and compares the bits the chip uses.
TJobResult CompareReadBack(TBoardSession& session, const TFuseValues& request, TFuseValues& read);
// Every fuse byte and the lock byte the chip can read back.
TJobResult ReadFuseBytes(TBoardSession& session, TFuseValues& read);
// The same, twice at no shorter than the default hold, both readings kept.
TJobResult ReadFuseBytesTwice(TBoardSession& session, TTwoReadings<TFuseValues>& readings);
// The fuse and lock bytes both readings gave; none, after saying which
// byte read differently and `nothingDone`, when they differ.
std::optional<TAgreed<TFuseValues>> AgreedFuses(TBoardSession& session, const TTwoReadings<TFuseValues>& readings,
                                                const std::string& nothingDone);
// Both in one: FusesRead with `agreed` set, or what ended the reading
// (NoAnswer when the readings differ).
TJobResult ReadFusesTwiceAlike(TBoardSession& session, std::optional<TAgreed<TFuseValues>>& agreed,
                               const std::string& nothingDone);
