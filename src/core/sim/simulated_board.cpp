#include "sim/simulated_board.h"

#include "platform/time_source.h"

#include <algorithm>
#include <fstream>
#include <iterator>

namespace {

constexpr std::uint8_t kErased = 0xFF;
// What a flash read gives on a chip locked in mode 3. The datasheets say
// only that reading back is disabled; 0x00 is our choice, a value that
// no erased cell holds.
constexpr std::uint8_t kLockedRead = 0x00;

// The chip's instruction codes, named here as the board decodes them. Kept
// apart from the programmer's own constants on purpose: the board is an
// independent check of what the programmer sends.
namespace opcode {
constexpr std::uint8_t kEnableOrErase = 0xAC; // first byte of both
constexpr std::uint8_t kEnableSecond = 0x53;
constexpr std::uint8_t kEraseSecond = 0x80;
constexpr std::uint8_t kWriteFlashLow = 0x40;
constexpr std::uint8_t kWriteFlashHigh = 0x48;
constexpr std::uint8_t kReadFlashLow = 0x20;
constexpr std::uint8_t kReadFlashHigh = 0x28;
constexpr std::uint8_t kReadSignature = 0x30;
// On a page chip the two write codes only load the page buffer; this one
// stores the buffer.
constexpr std::uint8_t kWritePage = 0x4C;
} // namespace opcode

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

bool IsRead(std::uint8_t code) { return code == opcode::kReadFlashLow || code == opcode::kReadFlashHigh; }
bool IsWrite(std::uint8_t code) { return code == opcode::kWriteFlashLow || code == opcode::kWriteFlashHigh; }

class BoardConnection final : public platform::SerialPort {
public:
    explicit BoardConnection(SimulatedBoard& board) : board_(board) {}
    ~BoardConnection() override { board_.Disconnect(); }

    bool SetRts(bool asserted) override { return board_.DriveRts(asserted); }
    bool SetDtr(bool asserted) override { return board_.DriveDtr(asserted); }
    bool ReadCts(bool& asserted) override { return board_.SenseCts(asserted); }

private:
    SimulatedBoard& board_;
};

bool IsProgrammingEnable(const std::array<std::uint8_t, 4>& bytes)
{
    return bytes[0] == opcode::kEnableOrErase && bytes[1] == opcode::kEnableSecond;
}

bool IsChipErase(const std::array<std::uint8_t, 4>& bytes)
{
    return bytes[0] == opcode::kEnableOrErase && bytes[1] == opcode::kEraseSecond;
}

} // namespace

SimulatedBoard::SimulatedBoard(const SimulatedChip& chip)
    : chip_(chip), flash_(chip.flashWords * 2, kErased), pageBuffer_(chip.pageWords)
{
}

namespace {

SimulatedChip WithFlashWords(SimulatedChip chip, std::size_t flashWords)
{
    chip.flashWords = flashWords;
    return chip;
}

} // namespace

SimulatedBoard::SimulatedBoard(std::size_t flashWords)
    : SimulatedBoard(WithFlashWords(DefaultSimulatedChip(), flashWords))
{
}

SimulatedBoard::~SimulatedBoard() = default;

std::unique_ptr<platform::SerialPort> SimulatedBoard::Connect()
{
    if (connected_ || unplugged_) return nullptr;
    connected_ = true;
    rts_ = true;
    dtr_ = true;
    ResetSerialInterface();
    return std::make_unique<BoardConnection>(*this);
}

void SimulatedBoard::Disconnect()
{
    connected_ = false;
    SaveFlashFile();
}

void SimulatedBoard::SetJumper(Jumper position)
{
    if (position == Jumper::Prog && jumper_ != Jumper::Prog) ResetSerialInterface();
    jumper_ = position;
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

bool SimulatedBoard::AttachFlashFile(const std::string& path)
{
    flashFile_ = path;
    std::ifstream in(path, std::ios::binary);
    if (in) {
        std::vector<std::uint8_t> stored((std::istreambuf_iterator<char>(in)),
                                         std::istreambuf_iterator<char>());
        if (stored.size() == flash_.size()) {
            flash_ = std::move(stored);
            return true;
        }
    }
    std::fill(flash_.begin(), flash_.end(), kErased);
    SaveFlashFile();
    return static_cast<bool>(std::ofstream(path, std::ios::binary | std::ios::app));
}

void SimulatedBoard::SaveFlashFile() const
{
    if (!flashFile_) return;
    std::ofstream out(*flashFile_, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(flash_.data()), static_cast<std::streamsize>(flash_.size()));
}

// --- Lines ---------------------------------------------------------------------
// The level converters invert: RTS asserted holds the clock low, DTR asserted
// presents a 0, and a 1 from the chip leaves CTS unasserted.

bool SimulatedBoard::DriveRts(bool asserted)
{
    if (unplugged_) return false;
    const bool clockWasHigh = !rts_;
    rts_ = asserted;
    const bool clockIsHigh = !rts_;
    const bool chipListens = jumper_ == Jumper::Prog && !dead_;
    if (chipListens && clockIsHigh != clockWasHigh) {
        if (clockIsHigh) OnClockRise();
        else OnClockFall();
    }
    return true;
}

bool SimulatedBoard::DriveDtr(bool asserted)
{
    if (unplugged_) return false;
    dtr_ = asserted;
    return true;
}

bool SimulatedBoard::SenseCts(bool& asserted)
{
    if (unplugged_) return false;
    // In RUN, or with no chip answering, the data line idles high.
    const bool miso = (jumper_ == Jumper::Run || dead_) ? true : miso_;
    asserted = !miso;
    return true;
}

// --- The chip's serial interface ---------------------------------------------

void SimulatedBoard::ResetSerialInterface()
{
    enabled_ = false;
    bitsIn_ = 0;
    shiftIn_ = 0;
    byteIndex_ = 0;
    shiftOut_ = kErased;
    miso_ = true;
    pageBuffer_.Empty(); // the buffer does not survive a reset
}

void SimulatedBoard::OnClockRise()
{
    const std::uint64_t now = platform::MonotonicNs();
    if (bitsIn_ == 0 && byteIndex_ == 0) {
        currentStartNs_ = now;
        if (lastWriteNs_ && now - *lastWriteNs_ < chip_.writeWaitNs)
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
    miso_ = (shiftOut_ & 0x80) != 0;
}

void SimulatedBoard::ByteComplete(std::uint8_t byte)
{
    current_[byteIndex_] = byte;
    if (++byteIndex_ == 4) {
        Execute();
        byteIndex_ = 0;
    }
}

// Like the real shift register, the chip answers each byte with the one it
// received before it; the fourth byte of a read carries the flash byte.
std::uint8_t SimulatedBoard::NextOutputByte() const
{
    const std::uint8_t previous = current_[(byteIndex_ + 3) % 4];
    if (byteIndex_ == 2 && echoFailsAfter_ == std::size_t{0})
        return static_cast<std::uint8_t>(~previous);
    if (byteIndex_ == 3 && enabled_) return AnswerToRead();
    return previous;
}

// The fourth byte of an instruction: what a read asks for, or the echo of
// the third byte for anything else.
std::uint8_t SimulatedBoard::AnswerToRead() const
{
    const std::uint8_t code = current_[0];
    if (code == opcode::kReadSignature) return SignatureByte(current_[2] & 0x03);
    if (!IsRead(code)) return current_[2];
    if (locked_) return kLockedRead;
    const auto word = static_cast<std::uint16_t>(current_[1] << 8 | current_[2]);
    return ReadFlashByte(ByteAddress(word, code == opcode::kReadFlashHigh));
}

std::uint8_t SimulatedBoard::SignatureByte(std::uint8_t address) const
{
    if (locked_ && chip_.lockHidesSignature) return address;
    return address < chip_.signature.size() ? chip_.signature[address] : kErased;
}

std::size_t SimulatedBoard::WordIndex(std::uint16_t wordAddress) const
{
    // Address bits beyond the flash are not decoded.
    return wordAddress % FlashWords();
}

std::size_t SimulatedBoard::ByteAddress(std::uint16_t wordAddress, bool highByte) const
{
    return WordIndex(wordAddress) * 2 + (highByte ? 1 : 0);
}

void SimulatedBoard::Execute()
{
    const bool executed = Obey(current_);
    instructionsDropped_ += MakeRoom(instructions_, historyLimit_);
    instructions_.push_back({current_, currentStartNs_, executed});
    if (echoFailsAfter_ && *echoFailsAfter_ > 0) --*echoFailsAfter_;
    if (unplugAfter_ && --*unplugAfter_ == 0) {
        unplugAfter_.reset();
        unplugged_ = true;
    }
}

// Carries out a complete instruction; false when the chip ignored it.
bool SimulatedBoard::Obey(const std::array<std::uint8_t, 4>& bytes)
{
    if (IsProgrammingEnable(bytes)) {
        enabled_ = true;
        return true;
    }
    if (!enabled_) return false;
    const std::uint8_t code = bytes[0];
    if (IsChipErase(bytes)) EraseChip();
    else if (IsWrite(code) && chip_.IsPaged()) LoadPageBuffer(bytes);
    else if (IsWrite(code)) WriteByte(bytes);
    else if (code == opcode::kWritePage && chip_.IsPaged()) WritePage(bytes);
    else return IsRead(code) || code == opcode::kReadSignature;
    return true;
}

// The instruction being received, or the one just complete, is the one at
// fault.
void SimulatedBoard::RecordViolation(Violation::Kind kind, std::uint64_t sinceWriteNs)
{
    MakeRoom(violations_, historyLimit_);
    violations_.push_back({instructionsDropped_ + instructions_.size(), sinceWriteNs, kind});
}

void SimulatedBoard::EraseChip()
{
    std::fill(flash_.begin(), flash_.end(), kErased);
    for (const auto& [address, mask] : stuckBits_)
        if (address < flash_.size()) flash_[address] |= mask;
    locked_ = false;
}

void SimulatedBoard::WriteByte(const std::array<std::uint8_t, 4>& bytes)
{
    if (locked_) return;
    const auto word = static_cast<std::uint16_t>(bytes[1] << 8 | bytes[2]);
    WriteFlashByte(ByteAddress(word, bytes[0] == opcode::kWriteFlashHigh), bytes[3]);
    lastWriteNs_ = platform::MonotonicNs();
}

// Only the word's offset within the page counts; the bits above it are
// not decoded.
void SimulatedBoard::LoadPageBuffer(const std::array<std::uint8_t, 4>& bytes)
{
    const auto word = static_cast<std::uint16_t>(bytes[1] << 8 | bytes[2]);
    const bool highByte = bytes[0] == opcode::kWriteFlashHigh;
    if (!pageBuffer_.Load(word % chip_.pageWords, highByte, bytes[3]))
        RecordViolation(Violation::Kind::HighBeforeLow, 0);
}

// Bytes 2 and 3 hold a word address; the page holding it is written.
void SimulatedBoard::WritePage(const std::array<std::uint8_t, 4>& bytes)
{
    const auto word = static_cast<std::uint16_t>(bytes[1] << 8 | bytes[2]);
    const std::size_t first = WordIndex(word) / chip_.pageWords * chip_.pageWords;
    if (!locked_) {
        const auto& loaded = pageBuffer_.Bytes();
        for (std::size_t i = 0; i < loaded.size(); ++i) WriteFlashByte(first * 2 + i, loaded[i]);
        lastWriteNs_ = platform::MonotonicNs();
    }
    pageBuffer_.Empty();
}

void SimulatedBoard::WriteFlashByte(std::size_t address, std::uint8_t value)
{
    flash_[address] &= value; // programming only clears bits
    for (const auto& [stuck, mask] : stuckBits_)
        if (stuck == address) flash_[address] |= mask;
}

std::uint8_t SimulatedBoard::ReadFlashByte(std::size_t address) const { return flash_[address]; }
