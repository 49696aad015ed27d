#include "sim/simulated_board.h"

#include "platform/file_paths.h"
#include "platform/time_source.h"
#include "sim/flash_file_check.h"

#include <algorithm>
#include <fstream>
#include <iterator>

namespace {

// Makes room for one more entry: at the limit, the oldest quarter goes at
// once, so that dropping costs little per entry. Returns how many went.
template <typename Entry>
std::size_t MakeRoom(std::vector<Entry>& history, std::size_t limit)
{
    if (history.size() < limit) return 0;
    const std::size_t dropped = std::max<std::size_t>(history.size() - limit + 1, limit / 4);
    history.erase(history.begin(), history.begin() + static_cast<std::ptrdiff_t>(dropped));
    return dropped;
}

SimulatedChip WithFlashWords(SimulatedChip chip, std::size_t flashWords)
{
    chip.flashWords = flashWords;
    return chip;
}

class BoardConnection final : public platform::SerialPort {
public:
    explicit BoardConnection(SimulatedBoard& board) : board_(board) {}
    ~BoardConnection() override { board_.Disconnect(); }

    bool SetRts(bool asserted) override { return TakesItsTime(board_.DriveRts(asserted)); }
    bool SetDtr(bool asserted) override { return TakesItsTime(board_.DriveDtr(asserted)); }
    bool ReadCts(bool& asserted) override { return TakesItsTime(board_.SenseCts(asserted)); }
    bool SetBreak(bool inBreak) override { return TakesItsTime(board_.DriveTxd(inBreak)); }

private:
    // A slow adapter returns only once its round trip is over.
    bool TakesItsTime(bool done)
    {
        if (const std::uint64_t callNs = board_.Limits().lineCallNs; callNs != 0)
            platform::SleepUntilNs(platform::MonotonicNs() + callNs);
        return done;
    }

    SimulatedBoard& board_;
};

} // namespace

SimulatedBoard::SimulatedBoard(const SimulatedChip& chip)
    : chip_(chip), flash_(chip.flashWords * 2, kErased), pageBuffer_(chip.pageWords), eeprom_(chip.eepromBytes, kErased)
{
}

SimulatedBoard::SimulatedBoard(std::size_t flashWords)
    : SimulatedBoard(WithFlashWords(DefaultSimulatedChip(), flashWords))
{
}

SimulatedBoard::~SimulatedBoard() = default;

std::unique_ptr<platform::SerialPort> SimulatedBoard::Connect()
{
    if (connected_ || unplugged_) return nullptr;
    connected_ = true;
    // A port opened afresh: nothing of the last one is still on its way.
    lineDelay_.Restart(true);
    dtr_ = true;
    chipClockHigh_ = false;
    lastEdgeNs_.reset();
    // TXD idles at mark after an open.
    ReachTxd(false);
    ResetSerialInterface();
    return std::make_unique<BoardConnection>(*this);
}

void SimulatedBoard::Disconnect()
{
    Settle();
    connected_ = false;
    SaveFlashFile();
}

void SimulatedBoard::SetJumper(Jumper position)
{
    Settle();
    if (position == Jumper::Prog && jumper_ != Jumper::Prog && resetWiring_ == ResetWiring::Jumper)
        ResetSerialInterface();
    jumper_ = position;
}

void SimulatedBoard::SetResetWiring(ResetWiring wiring)
{
    Settle();
    resetWiring_ = wiring;
    resetHigh_ = ResetHighFor(txdInBreak_);
    resetFellNs_ = HostNow(); // low, if so, from now on
    resetSettled_ = false;
}

bool SimulatedBoard::ResetHighFor(bool txdInBreak) const
{
    switch (resetWiring_) {
    case ResetWiring::Jumper: return jumper_ == Jumper::Run;
    case ResetWiring::TxdBreakLow: return !txdInBreak;
    case ResetWiring::TxdBreakHigh: return txdInBreak;
    }
    return true;
}

// In PROG, or with RESET held low long enough for the chip to take serial
// programming instructions.
// The clock is read only until the chip is ready: a board without limits
// costs its lines no clock reading.
bool SimulatedBoard::ChipListens()
{
    if (dead_) return false;
    if (resetWiring_ == ResetWiring::Jumper) return jumper_ == Jumper::Prog;
    if (resetHigh_) return false;
    if (!resetSettled_) resetSettled_ = ChipNow() >= resetFellNs_ + kResetSettleNs;
    return resetSettled_;
}

void SimulatedBoard::ClearHistory()
{
    instructions_.clear();
    violations_.clear();
    instructionsDropped_ = 0;
}

void SimulatedBoard::SetStuckBit(std::size_t byteAddress, int bit)
{
    const auto mask = static_cast<std::uint8_t>(1u << bit);
    stuckBits_.emplace_back(byteAddress, mask);
    if (byteAddress < flash_.size()) flash_[byteAddress] |= mask;
}

void SimulatedBoard::StopEchoingAfter(std::size_t instructions) { echoFailsAfter_ = instructions; }

namespace {

// Loads `bytes` from `path`, or, when there is no such file, creates it
// holding `bytes` (erased first when `erased` is given). False, with
// nothing written, when the file is refused (a device, a file of another
// size) or cannot be created.
bool LoadOrCreate(const std::string& path, std::vector<std::uint8_t>& bytes, std::optional<std::uint8_t> erased)
{
    if (!FlashFileRefusal(path, bytes.size(), {}).empty()) return false;
    std::ifstream in(platform::SystemPath(path), std::ios::binary);
    if (in) {
        std::vector<std::uint8_t> stored((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (stored.size() != bytes.size()) return false; // changed since it was looked at
        bytes = std::move(stored);
        return true;
    }
    if (erased) std::fill(bytes.begin(), bytes.end(), *erased);
    std::ofstream(platform::SystemPath(path), std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(std::ifstream(platform::SystemPath(path), std::ios::binary));
}

// Only into what was accepted: a device or another file put in its place
// meanwhile is left alone.
void Save(const std::string& path, const std::vector<std::uint8_t>& bytes)
{
    if (!FlashFileRefusal(path, bytes.size(), {}).empty()) return;
    std::ofstream out(platform::SystemPath(path), std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

} // namespace

bool SimulatedBoard::AttachFlashFile(const std::string& path)
{
    if (!LoadOrCreate(path, flash_, kErased)) return false;
    flashFile_ = path;
    std::vector<std::uint8_t> fuses = FuseFileBytes();
    if ((eeprom_.empty() || LoadOrCreate(EepromFileBeside(path), eeprom_, kErased))
        && LoadOrCreate(FuseFileBeside(path), fuses, std::nullopt)) {
        std::copy(fuses.begin(), fuses.begin() + 3, fuses_.begin());
        lock_ = fuses[3];
        // A chip locked before is locked still: its lock bits are in the file.
        locked_ = (lock_ & 0x03) == 0;
        return true;
    }
    flashFile_.reset();
    return false;
}

std::string SimulatedBoard::EepromFileBeside(const std::string& flashPath) { return flashPath + ".eeprom"; }
std::string SimulatedBoard::FuseFileBeside(const std::string& flashPath) { return flashPath + ".fuses"; }

std::vector<SimulatedBoard::KeptFile> SimulatedBoard::FilesKept(const SimulatedChip& chip, const std::string& flashPath)
{
    std::vector<KeptFile> files = {{flashPath, chip.flashWords * 2}};
    if (chip.eepromBytes != 0) files.push_back({EepromFileBeside(flashPath), chip.eepromBytes});
    files.push_back({FuseFileBeside(flashPath), kFuseFileBytes});
    return files;
}

// Low, high and extended fuse, then the lock byte.
std::vector<std::uint8_t> SimulatedBoard::FuseFileBytes() const
{
    static_assert(kFuseFileBytes == 4);
    return {fuses_[0], fuses_[1], fuses_[2], lock_};
}

void SimulatedBoard::SaveFlashFile() const
{
    if (!flashFile_) return;
    Save(*flashFile_, flash_);
    if (!eeprom_.empty()) Save(EepromFileBeside(*flashFile_), eeprom_);
    Save(FuseFileBeside(*flashFile_), FuseFileBytes());
}

// --- Lines ---------------------------------------------------------------------
// The level converters invert: RTS asserted holds the clock low, DTR asserted
// presents a 0, and a 1 from the chip leaves CTS unasserted.

bool SimulatedBoard::DriveRts(bool asserted)
{
    if (unplugged_) return false;
    if (LimitsInPlay()) PassThroughConverters(LineDelay::Line::Rts, asserted);
    else ReachRts(asserted);
    return true;
}

bool SimulatedBoard::DriveDtr(bool asserted)
{
    if (unplugged_) return false;
    if (LimitsInPlay()) PassThroughConverters(LineDelay::Line::Dtr, asserted);
    else dtr_ = asserted;
    return true;
}

bool SimulatedBoard::SenseCts(bool& asserted)
{
    if (unplugged_) return false;
    bool miso = LimitsInPlay() ? DataThroughConverters() : miso_;
    // In RUN, or with no chip answering, the data line idles high.
    if (!ChipListens()) miso = true;
    asserted = !miso;
    return true;
}

bool SimulatedBoard::DriveTxd(bool inBreak)
{
    if (unplugged_) return false;
    Settle();
    ReachTxd(inBreak);
    return true;
}

bool SimulatedBoard::DriveTxdAt(std::uint64_t hostNs, bool inBreak)
{
    hostNowNs_ = hostNs;
    const bool done = DriveTxd(inBreak);
    hostNowNs_.reset();
    return done;
}

// RESET follows TXD on a board wired so; each fall resets the chip's
// serial interface, which a clock held high at that moment leaves out of
// step with the host.
void SimulatedBoard::ReachTxd(bool inBreak)
{
    txdInBreak_ = inBreak;
    if (resetWiring_ == ResetWiring::Jumper) return;
    const bool high = ResetHighFor(inBreak);
    if (high == resetHigh_) return;
    resetHigh_ = high;
    resetEdges_.push_back({high, instructionsDropped_ + instructions_.size(), HostNow()});
    if (high) return;
    resetFellNs_ = HostNow();
    resetSettled_ = false;
    ResetSerialInterface();
    if (chipClockHigh_) RecordViolation(Violation::Kind::ResetWithClockHigh, 0);
}

// The clock changes first when it falls and last when it rises: data set
// up before a rising edge, moved after a falling one, as the exchange
// orders them.
bool SimulatedBoard::DriveLinesAt(std::uint64_t hostNs, bool rtsAsserted, bool dtrAsserted)
{
    hostNowNs_ = hostNs;
    const bool clockFalls = rtsAsserted; // RTS asserted holds the clock low
    bool done = true;
    if (clockFalls) done = DriveRts(rtsAsserted) && done;
    done = DriveDtr(dtrAsserted) && done;
    if (!clockFalls) done = DriveRts(rtsAsserted) && done;
    hostNowNs_.reset();
    return done;
}

bool SimulatedBoard::SenseCtsAt(std::uint64_t hostNs, bool& asserted)
{
    hostNowNs_ = hostNs;
    const bool done = SenseCts(asserted);
    hostNowNs_.reset();
    return done;
}

// --- The chip's serial interface ---------------------------------------------

void SimulatedBoard::ResetSerialInterface()
{
    enabled_ = false;
    outOfStep_ = false; // the count of bits starts afresh
    bitsIn_ = 0;
    shiftIn_ = 0;
    byteIndex_ = 0;
    shiftOut_ = kErased;
    SetMiso(true);
    pageBuffer_.Empty(); // the buffers do not survive a reset
    eepromPage_.clear();
    extendedAddress_ = 0;
}

void SimulatedBoard::OnClockRise()
{
    const std::uint64_t now = ChipNow();
    if (bitsIn_ == 0 && byteIndex_ == 0) {
        currentStartNs_ = now;
        if (lastWriteNs_ && now - *lastWriteNs_ < lastWriteWaitNs_)
            RecordViolation(Violation::Kind::WriteWait, now - *lastWriteNs_);
    }
    const bool mosi = !dtr_;
    shiftIn_ = static_cast<std::uint8_t>((shiftIn_ << 1) | (mosi ? 1 : 0));
    ++bitsIn_;
}

void SimulatedBoard::OnClockFall()
{
    if (bitsIn_ < 8) {
        shiftOut_ = static_cast<std::uint8_t>(shiftOut_ << 1);
    } else {
        ByteComplete(shiftIn_);
        bitsIn_ = 0;
        shiftIn_ = 0;
        shiftOut_ = NextOutputByte();
    }
    SetMiso((shiftOut_ & 0x80) != 0);
}

void SimulatedBoard::ByteComplete(std::uint8_t byte)
{
    current_[byteIndex_] = byte;
    if (++byteIndex_ == 2 && outOfStep_) RegainStepOnEnable();
    if (byteIndex_ == 4) {
        Execute();
        byteIndex_ = 0;
    }
}

void SimulatedBoard::Execute()
{
    const bool executed = Obey(current_);
    instructionsDropped_ += MakeRoom(instructions_, historyLimit_);
    instructions_.push_back({current_, currentStartNs_, executed});
    if (echoFailsAfter_ && *echoFailsAfter_ > 0) --*echoFailsAfter_;
    if (misEchoOpcode_ == current_[0]) {
        if (misEchoSkip_ == 0) misEchoOpcode_.reset();
        else --misEchoSkip_;
    }
    if (unplugAfter_ && --*unplugAfter_ == 0) {
        unplugAfter_.reset();
        unplugged_ = true;
    }
}

// The instruction being received, or the one just complete, is the one at
// fault.
void SimulatedBoard::RecordViolation(Violation::Kind kind, std::uint64_t sinceWriteNs)
{
    MakeRoom(violations_, historyLimit_);
    violations_.push_back({instructionsDropped_ + instructions_.size(), sinceWriteNs, kind});
}
