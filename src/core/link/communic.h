#pragma once

#include "platform/serial_port.h"
#include "status_reporter.h"
#include "timerfuncs.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

struct TAvrChip;
enum class TFuseByte : std::uint8_t;

// How long each level on the programming lines is held unless the operator
// asks for longer: the chip needs each clock phase longer than two of its
// own clock cycles, and 100 us serves every clock down to a 32 kHz crystal.
inline constexpr std::uint32_t kDefaultPhaseNs = 100000;

using TInstructionBytes = std::array<std::uint8_t, 4>;

// Told of each instruction once its four bytes went out and the chip's four
// came back (the command line's -v prints them). `pageChip`: the link's
// chip fills a page buffer.
class TInstructionWatcher {
public:
    virtual void InstructionExchanged(const TInstructionBytes& sent, const TInstructionBytes& answer,
                                      bool pageChip) = 0;

protected:
    ~TInstructionWatcher() = default;
};

// What the exchange, the device commands and both passes work with. It owns
// nothing.
struct TProgrammerLink {
    platform::SerialPort* Port;
    TDelayLoop* Delay;
    // Where status texts and progress go; nowhere when null.
    TStatusReporter* Reporter = nullptr;
    // How long each level is held.
    std::uint32_t PhaseNs = kDefaultPhaseNs;
    // The chip found by its signature; null programs byte by byte.
    const TAvrChip* Chip = nullptr;
    // Set from outside (a signal) to stop at the next instruction: nothing
    // more is clocked out once it reads true.
    const std::atomic<bool>* StopRequested = nullptr;
    // Told of every instruction; none when null.
    TInstructionWatcher* Watcher = nullptr;
    // Below the default hold nothing else would catch a bit the chip
    // misheard: every echo is checked, byte 3's of a write too (the chip
    // sends it back during the fourth), and the passes stop at the first
    // wrong one instead of going on to the verification.
    bool EveryEchoCounts = false;
    // The 64 Ki-word block last chosen with Load Extended Address Byte on a
    // chip whose flash reaches past it; -1 before the first. The chip keeps
    // the byte until it is sent again, so the link remembers it too.
    mutable std::int32_t ExtendedAddressSent = -1;
    // What one modem-line call took, as timed over the first instruction
    // sent on the modem lines (its calls, less its waits); 0 before.
    mutable std::uint64_t LineCallNs = 0;
    // What made the port fail (a USB transfer to an adapter that clocks
    // the lines itself), once it did: the chip may be within an
    // instruction, so nothing more is sent after it. Empty while it works.
    mutable std::string PortFailure = {};
};

// True once the link has been asked to stop, or its port failed: either
// way nothing more is clocked out.
bool StopWasRequested(const TProgrammerLink* link);

// What a chip echoes during Programming Enable when it answers: the
// instruction's own second byte, 0x53 ("S").
inline constexpr std::uint8_t kChipAnswered = 0x53;

// --- Instructions, alone or in batches ----------------------------------------

// What an instruction's answer must hold: each answer byte given here must
// come back as given (the chip's echo; nothing when none is given).
struct TExpectedAnswer {
    std::array<std::optional<std::uint8_t>, 4> Bytes{};

    bool Matches(const TInstructionBytes& answer) const;
};

// One instruction of a batch.
struct TInstruction {
    TInstructionBytes Bytes{};
    TExpectedAnswer Expected;
    // The chip's own time after it (a write), in microseconds; none for 0.
    std::uint32_t WaitUs = 0;
    // Begins a group: the instructions of one word, for one. A group ends
    // where the next begins.
    bool StartsGroup = true;
    // When its answer is not as expected, what follows in its group is not
    // sent and its own wait is skipped: a word's second byte is not written
    // after a first that was not taken. A driver that clocks a whole batch
    // before it sees an answer sends the rest all the same.
    bool StopsGroupIfWrong = false;
};

struct TInstructionResult {
    TInstructionBytes Answer{}; // all 0 when not sent
    bool Sent = false;
    bool AsExpected = false;    // sent, and its answer matched
};

// Clocks out `batch` in order and puts each instruction's answer into
// `results` (as many as `batch`): one instruction after another on a port
// that switches one modem line a call, exactly as the exchange always has;
// from a buffer on an adapter that clocks the lines itself, whose answers
// come back together. Nothing more is sent once a stop was asked for,
// never half an instruction. Each instruction sent is told to the link's
// watcher.
void ClockInstructions(const TProgrammerLink* link, std::span<const TInstruction> batch,
                       std::span<TInstructionResult> results);

// --- Bit-serial exchange ---------------------------------------------------

// Clocks `value` out to the chip, most significant bit first, and the chip's
// answer in; each level is held the link's phase time. Returns the byte
// received.
std::uint8_t ExchangeByte(const TProgrammerLink* link, std::uint8_t value);

// One clock pulse and nothing else: a chip whose shift register lost a
// pulse takes it as the bit it missed.
void PulseClock(const TProgrammerLink* link);

// --- Device commands ---------------------------------------------------------
// A word value carries the program word's high byte in bits 0-7 and its low
// byte in bits 8-15: the four hex digits of the word as a HEX file lists them.

// Programming Enable, then Chip Erase whatever the answer. Returns the byte
// echoed during Programming Enable: 0x53 when the chip answered.
std::uint8_t EnableAndErase(const TProgrammerLink* link);
// Programming Enable alone; reports "Line 0: Chip detection failed." and
// returns false when the chip does not answer.
bool EnableProgramming(const TProgrammerLink* link);
// Programming Enable alone, without a report; returns the echo.
std::uint8_t SendProgrammingEnable(const TProgrammerLink* link);
// Chip Erase alone.
void SendChipErase(const TProgrammerLink* link);
// The three signature bytes, read with Read Signature Byte.
std::array<std::uint8_t, 3> ReadSignature(const TProgrammerLink* link);
// Writes one program word, high byte first, pausing the chip's byte write
// time (4 ms when the chip did not name itself) after each byte.
// Returns false at the first instruction the chip did not echo.
bool WriteProgramWord(const TProgrammerLink* link, std::uint32_t address, std::uint16_t value);
// Loads one word into a page chip's page buffer at its offset within the
// page, low byte first as those chips require. Returns false at the first
// instruction the chip did not echo.
bool LoadProgramPageWord(const TProgrammerLink* link, std::uint32_t address, std::uint16_t value);
// Writes the page buffer into the page that holds word `address`, then
// waits out the chip's write time. Returns false when not echoed.
bool WriteProgramPage(const TProgrammerLink* link, std::uint32_t address);
// Reads one program word. On failure `value` holds what was gathered.
bool ReadProgramWord(const TProgrammerLink* link, std::uint32_t address, std::uint16_t& value);

// --- Batches of words and bytes ---
// Each a batch of the instructions the single operations above send, in
// the same order, with the same waits and checks.

// A read of the whole flash goes out in batches of this many words: a page
// of the larger chips, and the bar moves at each. So does a verification on
// an adapter clocked from a buffer, as near as its records allow.
inline constexpr std::uint32_t kFlashWordsPerReadBatch = 64;

struct TWordValue {
    std::uint32_t Address = 0;
    std::uint16_t Value = 0; // a word value as above
};
struct TWordRead {
    std::uint16_t Value = 0; // what was gathered, as ReadProgramWord leaves it
    bool Echoed = false;
};
struct TByteValue {
    std::uint32_t Address = 0;
    std::uint8_t Value = 0;
};
struct TByteRead {
    std::uint8_t Value = 0;
    bool Echoed = false;
};
// Loads the words into the page buffer in one batch, and nothing else.
// False when any instruction was not echoed.
bool LoadProgramPageWords(const TProgrammerLink* link, std::span<const TWordValue> words);

// WriteProgramWord for each word; `echoed[i]` says whether word i's
// instructions were both echoed.
void WriteProgramWords(const TProgrammerLink* link, std::span<const TWordValue> words, std::span<bool> echoed);
// Loads the words (all of one page) into a page chip's page buffer, then
// writes the page that holds word `page` and waits out its write time.
// False when any instruction was not echoed.
bool LoadAndWriteProgramPage(const TProgrammerLink* link, std::span<const TWordValue> words, std::uint32_t page);
// ReadProgramWord for each address.
void ReadProgramWords(const TProgrammerLink* link, std::span<const std::uint32_t> addresses,
                      std::span<TWordRead> words);
// WriteEepromByte for each byte, each with its wait.
void WriteEepromBytes(const TProgrammerLink* link, std::span<const TByteValue> bytes, std::span<bool> echoed);
// ReadEepromByte for each address.
void ReadEepromBytes(const TProgrammerLink* link, std::span<const std::uint32_t> addresses,
                     std::span<TByteRead> bytes);

// --- EEPROM (the link's chip must have one) ---

// Writes one EEPROM byte, then waits out the chip's EEPROM write time.
// False when not echoed.
bool WriteEepromByte(const TProgrammerLink* link, std::uint32_t address, std::uint8_t value);
// Reads one EEPROM byte; false when not echoed.
bool ReadEepromByte(const TProgrammerLink* link, std::uint32_t address, std::uint8_t& value);

// --- Fuses and lock bits ---
// Programmed means 0. `TFuseByte` picks the fuse byte; the link's chip must
// have it. Each write waits out the chip's fuse or lock write time.

// Each in the link's chip's own format (TFuseFormat):

// Read Fuse bits (0x50 0x00), Read Fuse High bits (0x58 0x08), Read
// Extended Fuse bits (0x50 0x08); on the ATtiny22 Read Lock and Fuse Bits
// (0x58), its two fuse bits kept, the rest read as 1. False when not
// echoed.
bool ReadFuseByte(const TProgrammerLink* link, TFuseByte fuse, std::uint8_t& value);
// Write Fuse bits (0xAC 0xA0), Write Fuse High bits (0xAC 0xA8), Write
// Extended Fuse bits (0xAC 0xA4), the value in the fourth byte; the
// ATtiny15 gets 1 in bits 3-2 of it, the ATtiny22 its RCEN alone (0xAC,
// 1011 111R).
bool WriteFuseByte(const TProgrammerLink* link, TFuseByte fuse, std::uint8_t value);
// Read Lock bits (0x58 0x00): the chip's lock byte; on the ATtiny12, 15
// and 22 their lock bits kept, the rest read as 1. False when not echoed.
bool ReadLockByte(const TProgrammerLink* link, std::uint8_t& value);
// Write Lock bits (0xAC 0xE0, the value in the fourth byte). `value` is the
// chip's own lock byte (LockBitPlaces): an AT90S, ATtiny12, 15 or 22 gets
// its lock bits 1 and 2 from it in the form 0xAC, 1111 1 LB2 LB1 1, nothing
// after, where no echo is checked.
bool WriteLockByte(const TProgrammerLink* link, std::uint8_t value);
