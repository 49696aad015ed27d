#pragma once

#include "avr_chips.h"

#include <cstdint>
#include <string>
#include <vector>

// How long the passes over a chip take, from what no faster computer
// shortens: the levels held on the lines and the pauses after each write,
// and what the link's port adds to them (a USB adapter's line calls, or
// its transfers when it clocks the lines from a buffer). A front end says
// it before a long job and counts the time left against it.

// What the lines of a link cost, as the driver for its port clocks them.
struct TLinkPace {
    // On the modem lines: what one instruction's levels take, with the line
    // calls between them.
    std::uint64_t InstructionNs = 0;
    // An adapter clocked from a buffer: its byte, an instruction's bytes,
    // the most bytes a transfer takes and what a transfer of one byte
    // takes (each further byte adds a tick). ByteNs is 0 on the modem
    // lines, which sleep every pause.
    std::uint64_t ByteNs = 0;
    std::uint64_t InstructionBytes = 0;
    std::uint64_t TransferBytes = 0;
    std::uint64_t TransferDelayNs = 0;
};

// On the modem lines every instruction is 32 bits of three levels each.
inline constexpr std::uint32_t kModemLineLevelsPerInstruction = 32 * 3;

// The modem lines held `phaseNs` a level, each line call taking
// `lineCallNs` (0 before one was timed): 132 calls an instruction.
TLinkPace ModemLinePace(std::uint32_t phaseNs, std::uint64_t lineCallNs = 0);

struct TProgrammerLink;
// The pace of `link` at its hold, on its port as it stands.
TLinkPace LinkPace(const TProgrammerLink& link);

// The waits of the programming pass over the (checked) flash `image`:
// Programming Enable ahead of each record (or page), one instruction for
// each byte of every word the image names, a page write per page; with
// `chip` known, its pauses after each byte or page write too. A chip not
// known (null) counts as a page chip of no pauses: the least it can take.
std::uint64_t ProgramWaitsNs(const std::vector<std::uint8_t>& image, const TLinkPace& pace, const TAvrChip* chip);
// The waits of the verification pass over the flash `image`: every word of
// every record read back, a byte at a time.
std::uint64_t VerifyWaitsNs(const std::vector<std::uint8_t>& image, const TLinkPace& pace, const TAvrChip* chip);
// Writing and then verifying the flash `image`: the two passes above.
std::uint64_t LoadWaitsNs(const std::vector<std::uint8_t>& image, const TLinkPace& pace, const TAvrChip* chip);
// Reading `words` words of flash from word 0, of `chip` (null: one of at
// most 64 Ki words).
std::uint64_t FlashReadWaitsNs(std::uint32_t words, const TLinkPace& pace, const TAvrChip* chip);
// Writing the EEPROM image's bytes (`chip` known: its pause after each).
std::uint64_t EepromWriteWaitsNs(const std::vector<std::uint8_t>& image, const TLinkPace& pace, const TAvrChip& chip);
// Reading `bytes` bytes of EEPROM: a verification reads the bytes its
// image names, a read the whole EEPROM.
std::uint64_t EepromReadWaitsNs(std::uint64_t bytes, const TLinkPace& pace);
// The bytes an EEPROM image names, each counted once.
std::uint64_t EepromImageBytes(const std::vector<std::uint8_t>& image);

// A Load whose waits alone take longer than this is said to be long.
inline constexpr std::uint64_t kLongLoadNs = 60ull * 1000 * 1000 * 1000;
// A pass shorter than this ends before anyone would wonder how long it takes.
inline constexpr std::uint64_t kPassWorthTimingNs = 5ull * 1000 * 1000 * 1000;

// "about 10 min", "about 45 s", "about 1 h 5 min".
std::string DurationText(std::uint64_t ns);
// "0:07", "4:41", "1:05:00": a clock's reading of `ns`, in whole seconds.
std::string ClockText(std::uint64_t ns);

// What to tell the operator before a long Load (`waitsNs` from LoadWaitsNs
// at `phaseNs`): how long its waits take, and that --hold-us auto measures
// the board for a shorter hold. Empty when the Load is not long.
std::string LongLoadText(std::uint64_t waitsNs, std::uint32_t phaseNs);
// "Reading the flash takes about 41 s at a hold of 100 us per level.":
// what a pass is about to take (`what` names the pass), or empty when it
// is over before anyone would wonder.
std::string PassTimeText(const std::string& what, std::uint64_t waitsNs, std::uint32_t phaseNs);
