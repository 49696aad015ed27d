#pragma once

#include "platform/serial_port.h"
#include "sim/line_delay.h"
#include "sim/page_buffer.h"
#include "sim/simulated_chips.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// The simulated board's own limits; none unless a test or demo asks for
// them.
struct BoardLimits {
    // The level converters pass every change, of every line and either way
    // (RTS and DTR to the chip, the chip's data line back to CTS), only this
    // long after it was made.
    std::uint64_t lineDelayNs = 0;
    // The chip's own clock: a clock level (high or low) that the chip sees
    // for less than this, two cycles of the chip's clock, is not seen at
    // all.
    std::uint64_t shortestChipPhaseNs = 0;
    // The adapter in front of the board: each line operation of a port from
    // Connect() (a line switched, CTS read) takes this long, as on a USB
    // adapter where each is a round trip over USB. The change is made when
    // the call begins; the call returns this long after.
    std::uint64_t lineCallNs = 0;
};

// A programming target in software: the board's inverting level converters,
// jumper JP2 and an AVR behind them (an AT90S2313 unless told otherwise),
// answering the serial programming instructions bit by bit as the clock
// edges arrive. A byte-wise chip stores each flash byte as it is written; a
// page chip only fills its page buffer with those writes and stores the
// buffer on Write Program Memory Page. Used as a test double and as the
// demo's board. Not thread-safe: one thread drives it at a time.
//
// Asked for, the board has the limits of real hardware (see BoardLimits),
// on the monotonic clock that tests drive:
// - Slow level converters pass each change of RTS and DTR to the chip one
//   delay after it was made, in the order made; the chip acts on it at that
//   later time (an instruction's start, a write's wait count from there).
//   Changes on their way are delivered whenever the board is next touched
//   (a line operation, the jumper, Disconnect). CTS shows the chip's data
//   line as it stood one delay ago, so a host that reads too soon after
//   its clock edge gets the bit before.
// - A slow chip clock: an edge that comes less than the shortest phase
//   after the last edge the chip saw is not seen, and the chip keeps the
//   level it believes in; the edge that later undoes the unseen one is no
//   edge to it either. The short pulse or gap is lost, and with it a bit:
//   the chip falls out of step with the host and leaves its data line
//   high, until a Programming Enable falls where it counts an instruction
//   to begin and its 0x53 echoes (a host brings it there with a Programming
//   Enable and one more clock pulse, again until the echo comes).
// With no limits (the default) every change reaches the chip at once.
class SimulatedBoard {
public:
    enum class Jumper { Run, Prog };

    struct Instruction {
        std::array<std::uint8_t, 4> bytes;
        std::uint64_t startNs;  // first rising clock edge of its first byte, as the chip saw it
        bool executed;          // false when the chip ignored it
    };

    struct Violation {
        enum class Kind {
            WriteWait,     // an instruction began within the chip's write wait
            HighBeforeLow, // a page buffer word got its high byte before its low byte
            CutOff,        // a fuse write that takes the chip from this programmer for good
            ResetWithClockHigh, // RESET fell while the clock was high
        };
        // The instruction's number, counted from 0 since the last
        // ClearHistory(); the index into Instructions() as long as no
        // instruction has been dropped.
        std::size_t instruction;
        // For WriteWait, the time since the flash write; 0 otherwise.
        std::uint64_t sinceWriteNs;
        Kind kind = Kind::WriteWait;
    };
    // The history keeps the most recent instructions only, so that a demo
    // board that serves Load after Load does not grow without end: about
    // 1.5 MiB, some fifteen full 2 KiB Loads.
    static constexpr std::size_t kDefaultHistoryLimit = std::size_t{1} << 16;

    explicit SimulatedBoard(const SimulatedChip& chip = DefaultSimulatedChip());
    // An AT90S2313 with another flash size, for tests that want a small one.
    explicit SimulatedBoard(std::size_t flashWords);
    ~SimulatedBoard();
    SimulatedBoard(const SimulatedBoard&) = delete;
    SimulatedBoard& operator=(const SimulatedBoard&) = delete;

    // A port onto the board's connector, with DTR and RTS asserted as after
    // a real open. Only one at a time: null while another is connected.
    // Connecting resets the chip's serial interface, as the board's power-up
    // does. The board must outlive the port.
    std::unique_ptr<platform::SerialPort> Connect();
    bool IsConnected() const { return connected_; }

    // The operator's jumper. Moving it to PROG resets the chip, which then
    // ignores every instruction until a Programming Enable arrives.
    void SetJumper(Jumper position);
    Jumper GetJumper() const { return jumper_; }

    // Where the chip's RESET comes from: JP2 (the board's own; TXD goes
    // nowhere), or TXD through a cable, a break holding RESET low
    // (TxdBreakLow) or high (TxdBreakHigh, the other polarity). On TXD,
    // RESET high lets the chip run its program, as JP2 in RUN does; each
    // fall resets its serial interface, and it takes the clock only once
    // RESET has been low kResetSettleNs. The jumper is not looked at.
    enum class ResetWiring { Jumper, TxdBreakLow, TxdBreakHigh };
    static constexpr std::uint64_t kResetSettleNs = 20000000;
    void SetResetWiring(ResetWiring wiring);
    ResetWiring GetResetWiring() const { return resetWiring_; }
    // The chip's RESET pin: high when the chip runs.
    bool ResetIsHigh() const { return resetHigh_; }
    // Each move of RESET on TXD since the board was made: its new level,
    // how many instructions had been received before it (counted as
    // Violation::instruction is), and when.
    struct ResetEdge {
        bool high;
        std::size_t beforeInstruction;
        std::uint64_t atNs;
    };
    const std::vector<ResetEdge>& ResetEdges() const { return resetEdges_; }

    const SimulatedChip& Chip() const { return chip_; }

    // The board's own limits; none unless a test or demo asks for them.
    void SetLimits(const BoardLimits& limits);
    // The chip misses clock levels that its own clock, as its low fuse
    // selects it (or the board's crystal of `boardClockHz`), is too slow
    // for: two of its cycles, three from 12 MHz. Only where no limit sets
    // the chip's shortest phase, and only on a chip with clock figures.
    void FollowTheChipsClock(std::uint64_t boardClockHz);
    // The chip's clock as the board follows it; 0 when it does not.
    std::uint64_t ChipClockHz() const;
    const BoardLimits& Limits() const { return limits_; }

    // A chip locked in mode 3: it ignores flash writes, answers every flash
    // read with 0x00 and, if an AT90S, every signature read with the byte's
    // own address (00 01 02), until a Chip Erase clears the lock.
    void SetLocked(bool locked) { locked_ = locked; }
    bool IsLocked() const { return locked_; }

    // Flash as bytes: word w's low byte at 2w, high byte at 2w+1.
    const std::vector<std::uint8_t>& Flash() const { return flash_; }
    std::vector<std::uint8_t>& MutableFlash() { return flash_; }
    std::size_t FlashWords() const { return flash_.size() / 2; }
    // The EEPROM, byte by byte; empty on a chip without one.
    const std::vector<std::uint8_t>& Eeprom() const { return eeprom_; }
    std::vector<std::uint8_t>& MutableEeprom() { return eeprom_; }

    // The fuse bytes (low, high, extended) as the chip reads them back:
    // unused bits read 1. The lock byte as the board keeps it (lock bits 1
    // and 2 in bits 0 and 1, the boot lock bits above, whichever bits the
    // chip's own Read Lock Bits shows them in).
    std::uint8_t Fuse(int byte) const { return fuses_[static_cast<std::size_t>(byte)]; }
    std::uint8_t Lock() const { return lock_; }
    // Sets a fuse byte as a programmer would.
    void SetFuse(int byte, std::uint8_t value);

    // The most recent instructions received, oldest first, and the most
    // recent timing violations; at most the history limit of each.
    const std::vector<Instruction>& Instructions() const { return instructions_; }
    const std::vector<Violation>& Violations() const { return violations_; }
    // The chip counts no bit of an unfinished instruction: whatever it was
    // sent ended with a whole instruction.
    bool BetweenInstructions() const { return bitsIn_ == 0 && byteIndex_ == 0; }
    // How many of the oldest instructions the limit has dropped.
    std::size_t InstructionsDropped() const { return instructionsDropped_; }
    void ClearHistory();
    void SetHistoryLimit(std::size_t entries) { historyLimit_ = entries > 0 ? entries : 1; }

    // Keeps flash in `path`: loaded now, or created erased when missing,
    // and saved whenever the port is closed. False, with nothing written
    // and no file kept, when FlashFileRefusal refuses the file (a device, a
    // file of another size) or it cannot be created.
    // A chip with an EEPROM keeps it beside, in EepromFileBeside(path), and
    // every chip its fuses and lock byte in FuseFileBeside(path) (created
    // with the factory's values), under the same rules.
    bool AttachFlashFile(const std::string& path);
    static std::string EepromFileBeside(const std::string& flashPath);
    // The fuse file's size: low, high and extended fuse, then the lock byte.
    static constexpr std::size_t kFuseFileBytes = 4;
    static std::string FuseFileBeside(const std::string& flashPath);
    // Every file a board of `chip` keeps for the flash file `flashPath`,
    // the flash file first, each with the size it must have.
    struct KeptFile {
        std::string path;
        std::size_t bytes;
    };
    static std::vector<KeptFile> FilesKept(const SimulatedChip& chip, const std::string& flashPath);

    // --- Faults ---
    // The bit at `byteAddress`/`bit` reads 1 whatever is written.
    void SetStuckBit(std::size_t byteAddress, int bit);
    // The chip never drives its data line: every byte reads 0xFF.
    void SetDead(bool dead) { dead_ = dead; }
    // After `instructions` more complete instructions, the chip answers the
    // third byte of each with the inverse of the echo (and still obeys).
    void StopEchoingAfter(std::size_t instructions);
    void ResumeEchoing() { echoFailsAfter_.reset(); }
    // The instruction whose first byte is `opcode`, the next one or the
    // one after `skip` more of them, gets the inverse of its echo in its
    // third byte, that one alone (and is obeyed).
    void MisEchoNext(std::uint8_t opcode, std::size_t skip = 0)
    {
        misEchoOpcode_ = opcode;
        misEchoSkip_ = skip;
    }
    // From now on every line operation fails, as when a USB adapter is pulled.
    void Unplug() { unplugged_ = true; }
    // Pulls the plug once `instructions` more complete instructions have
    // been received.
    void UnplugAfter(std::size_t instructions)
    {
        if (instructions == 0) unplugged_ = true;
        else unplugAfter_ = instructions;
    }
    // Puts the adapter back; the next Connect() works again.
    void Plug()
    {
        unplugged_ = false;
        unplugAfter_.reset();
    }
    bool IsUnplugged() const { return unplugged_; }

    // --- Line side, used by the connection ---
    bool DriveRts(bool asserted);
    bool DriveDtr(bool asserted);
    bool SenseCts(bool& asserted);
    bool DriveTxd(bool inBreak);
    void Disconnect();
    // For an adapter that clocks the lines itself at times it keeps (the
    // simulated FT232R): the lines as they are from `hostNs` on, and CTS as
    // read at `hostNs`. Times must not go backwards, nor fall behind the
    // monotonic clock's readings of earlier line operations.
    bool DriveLinesAt(std::uint64_t hostNs, bool rtsAsserted, bool dtrAsserted);
    bool SenseCtsAt(std::uint64_t hostNs, bool& asserted);
    bool DriveTxdAt(std::uint64_t hostNs, bool inBreak);

private:
    bool LimitsInPlay() const;
    std::uint64_t ShortestChipPhaseNs() const;
    std::uint64_t HostNow() const;
    void PassThroughConverters(LineDelay::Line line, bool asserted);
    bool DataThroughConverters();
    void Settle();
    void DeliverDue(std::uint64_t nowNs);
    void Reach(LineDelay::Line line, bool asserted);
    void ReachRts(bool asserted);
    void ReachTxd(bool inBreak);
    bool ResetHighFor(bool txdInBreak) const;
    bool ChipListens();
    bool SeesClockEdge();
    std::uint64_t ChipNow() const;
    void SetMiso(bool level);
    void ResetSerialInterface();
    void RegainStepOnEnable();
    void OnClockRise();
    void OnClockFall();
    void ByteComplete(std::uint8_t byte);
    void Execute();
    bool Obey(const std::array<std::uint8_t, 4>& bytes);
    void RecordViolation(Violation::Kind kind, std::uint64_t sinceWriteNs);
    std::uint8_t NextOutputByte() const;
    std::uint8_t AnswerToRead() const;
    std::uint8_t SignatureByte(std::uint8_t address) const;
    std::uint32_t WordAddress(const std::array<std::uint8_t, 4>& bytes) const;
    std::size_t WordIndex(std::uint32_t wordAddress) const;
    std::size_t ByteAddress(std::uint32_t wordAddress, bool highByte) const;
    void EraseChip();
    void WriteByte(const std::array<std::uint8_t, 4>& bytes);
    void LoadPageBuffer(const std::array<std::uint8_t, 4>& bytes);
    void WritePage(const std::array<std::uint8_t, 4>& bytes);
    void WriteFlashByte(std::size_t address, std::uint8_t value);
    std::size_t EepromAddress(const std::array<std::uint8_t, 4>& bytes) const;
    void WriteEepromByte(const std::array<std::uint8_t, 4>& bytes);
    void LoadEepromPage(const std::array<std::uint8_t, 4>& bytes);
    void WriteEepromPage(const std::array<std::uint8_t, 4>& bytes);
    void StartWriteWait(std::uint64_t waitNs);
    bool ObeyFuseOrLockWrite(const std::array<std::uint8_t, 4>& bytes);
    void WriteFuse(int byte, std::uint8_t value);
    void WriteLock(std::uint8_t value);
    bool CutsOff(int byte, std::uint8_t value) const;
    std::optional<std::uint8_t> FuseOrLockRead(const std::array<std::uint8_t, 4>& bytes) const;
    std::optional<std::uint8_t> StandardFuseOrLockRead(const std::array<std::uint8_t, 4>& bytes) const;
    std::uint8_t LockBitsAt(std::uint8_t lb1, std::uint8_t lb2) const;
    bool ObeyStandardFuseOrLockWrite(const std::array<std::uint8_t, 4>& bytes);
    bool ObeyTinyFuseOrLockWrite(const std::array<std::uint8_t, 4>& bytes);
    bool KeepsEeprom() const;
    std::uint8_t ReadFlashByte(std::size_t address) const;
    void SaveFlashFile() const;
    std::vector<std::uint8_t> FuseFileBytes() const;

    static constexpr std::uint8_t kErased = 0xFF;

    SimulatedChip chip_;
    std::vector<std::uint8_t> flash_;
    PageBuffer pageBuffer_;
    std::vector<std::uint8_t> eeprom_;
    std::vector<std::pair<std::size_t, std::uint8_t>> eepromPage_; // offset, value, as loaded
    bool locked_ = false;
    std::array<std::uint8_t, 3> fuses_ = chip_.fuses.factory;
    std::uint8_t lock_ = kErased;
    // Load Extended Address Byte's block, for flash past 64 Ki words.
    std::uint8_t extendedAddress_ = 0;
    std::vector<std::pair<std::size_t, std::uint8_t>> stuckBits_; // address, mask
    std::optional<std::string> flashFile_;

    Jumper jumper_ = Jumper::Prog;
    ResetWiring resetWiring_ = ResetWiring::Jumper;
    bool txdInBreak_ = false;
    bool resetHigh_ = false; // JP2 in PROG
    std::uint64_t resetFellNs_ = 0;
    bool resetSettled_ = false; // RESET has been low long enough
    std::vector<ResetEdge> resetEdges_;
    bool connected_ = false;
    // The lines as they have reached the chip.
    bool dtr_ = true;

    BoardLimits limits_;
    std::uint64_t boardClockHz_ = 0; // 0: the chip's own clock is not followed
    LineDelay lineDelay_;
    // The time of the change being delivered, while one is: the chip's now.
    std::optional<std::uint64_t> deliveringNs_;
    // The host's now while an adapter drives the lines at a time of its own.
    std::optional<std::uint64_t> hostNowNs_;
    // The clock level the chip believes in, and when it last saw an edge.
    bool chipClockHigh_ = false;
    std::optional<std::uint64_t> lastEdgeNs_;

    // The chip's serial interface.
    bool enabled_ = false;
    // Lost clock pulses have put the chip's count of bits off the host's.
    bool outOfStep_ = false;
    int bitsIn_ = 0;
    std::uint8_t shiftIn_ = 0;
    std::uint8_t shiftOut_ = 0xFF;
    bool miso_ = true;
    std::array<std::uint8_t, 4> current_{};
    int byteIndex_ = 0;
    std::uint64_t currentStartNs_ = 0;
    std::optional<std::uint64_t> lastWriteNs_;
    std::uint64_t lastWriteWaitNs_ = 0; // what the last write needs

    bool dead_ = false;
    bool unplugged_ = false;
    std::optional<std::size_t> echoFailsAfter_;
    std::optional<std::uint8_t> misEchoOpcode_;
    std::size_t misEchoSkip_ = 0;
    std::optional<std::size_t> unplugAfter_;

    std::vector<Instruction> instructions_;
    std::vector<Violation> violations_;
    std::size_t instructionsDropped_ = 0;
    std::size_t historyLimit_ = kDefaultHistoryLimit;
};
