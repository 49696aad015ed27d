#include "sim/simulated_board.h"

#include <algorithm>

// What the chip does with each instruction once its four bytes are in, and
// what it answers during the fourth.

namespace {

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
// Bits 16 and up of the word address of the reads and page writes that
// follow, on a chip with more than 64 Ki words.
constexpr std::uint8_t kLoadExtendedAddress = 0x4D;
// The EEPROM: a byte read and written at its address; on a chip with an
// EEPROM page, bytes loaded into the page buffer and the page written.
constexpr std::uint8_t kReadEeprom = 0xA0;
constexpr std::uint8_t kWriteEeprom = 0xC0;
constexpr std::uint8_t kLoadEepromPage = 0xC1;
constexpr std::uint8_t kWriteEepromPage = 0xC2;
// Fuses and lock bits: reads name their byte in the first two bytes,
// writes in the second (0xAC first), the value in the fourth.
constexpr std::uint8_t kReadFuseLowOrExtended = 0x50;
constexpr std::uint8_t kReadFuseHighOrLock = 0x58;
constexpr std::uint8_t kHighOrExtended = 0x08;
constexpr std::uint8_t kWriteFuseLow = 0xA0;
constexpr std::uint8_t kWriteFuseHigh = 0xA8;
constexpr std::uint8_t kWriteFuseExtended = 0xA4;
constexpr std::uint8_t kWriteLock = 0xE0;
// The AT90S form: 1111 1 LB2 LB1 1 in the second byte.
constexpr std::uint8_t kAt90sWriteLockMask = 0xF9;
// The ATtiny12/15/22 (1006D, Table 25; 1187E, Table 27; the ATtiny22/22L
// datasheet, Table 17): Write Lock Bits 111x xxxx and Write Fuse Bits
// 101x xxxx in the second byte; the ATtiny22's Write RCEN Bit 1011 111R,
// its fuse bits SPIEN and RCEN in bits 5 and 0 of Read Lock and Fuse Bits.
constexpr std::uint8_t kTinyInstructionMask = 0xE0;
constexpr std::uint8_t kTinyWriteLock = 0xE0;
constexpr std::uint8_t kTinyWriteFuse = 0xA0;
constexpr std::uint8_t kTiny22WriteRcen = 0xBE;
constexpr std::uint8_t kTiny22FuseBits = 0x21;
} // namespace opcode

constexpr int kLowFuse = 0;
constexpr int kHighFuse = 1;
constexpr int kExtendedFuse = 2;

constexpr std::size_t kWordsPerBlock = 0x10000;

bool IsRead(std::uint8_t code) { return code == opcode::kReadFlashLow || code == opcode::kReadFlashHigh; }
bool IsWrite(std::uint8_t code) { return code == opcode::kWriteFlashLow || code == opcode::kWriteFlashHigh; }

bool IsProgrammingEnable(const std::array<std::uint8_t, 4>& bytes)
{
    return bytes[0] == opcode::kEnableOrErase && bytes[1] == opcode::kEnableSecond;
}

bool IsChipErase(const std::array<std::uint8_t, 4>& bytes)
{
    return bytes[0] == opcode::kEnableOrErase && bytes[1] == opcode::kEraseSecond;
}

} // namespace

// Like the real shift register, the chip answers each byte with the one it
// received before it; the fourth byte of a read carries the flash byte.
// A chip out of step with the host drives its data line for nothing else.
std::uint8_t SimulatedBoard::NextOutputByte() const
{
    if (outOfStep_) return kErased;
    const std::uint8_t previous = current_[(byteIndex_ + 3) % 4];
    if (byteIndex_ == 2 && (echoFailsAfter_ == std::size_t{0} || (misEchoOpcode_ == current_[0] && misEchoSkip_ == 0)))
        return static_cast<std::uint8_t>(~previous);
    if (byteIndex_ == 3 && enabled_) return AnswerToRead();
    return previous;
}

// A chip that lost clock pulses no longer knows where the host's
// instructions begin. It finds them again in a Programming Enable that
// begins where its own count of bits says an instruction begins, and then
// echoes the 0x53: only in step does the echo come back, as the real chips
// answer, so that a host can move the chip on a pulse at a time until it
// does.
void SimulatedBoard::RegainStepOnEnable()
{
    if (IsProgrammingEnable(current_)) outOfStep_ = false;
}

// The fourth byte of an instruction: what a read asks for, or the echo of
// the third byte for anything else.
std::uint8_t SimulatedBoard::AnswerToRead() const
{
    const std::uint8_t code = current_[0];
    if (code == opcode::kReadSignature) return SignatureByte(current_[2] & 0x03);
    if (const std::optional<std::uint8_t> fuse = FuseOrLockRead(current_)) return *fuse;
    if (code == opcode::kReadEeprom && !eeprom_.empty()) return eeprom_[EepromAddress(current_)];
    if (!IsRead(code)) return current_[2];
    if (locked_) return kLockedRead;
    return ReadFlashByte(ByteAddress(WordAddress(current_), code == opcode::kReadFlashHigh));
}

std::uint8_t SimulatedBoard::SignatureByte(std::uint8_t address) const
{
    if (locked_ && chip_.lockHidesSignature) return address;
    return address < chip_.signature.size() ? chip_.signature[address] : kErased;
}

// Bytes 2 and 3, and above them the extended address byte on a chip that
// has one.
std::uint32_t SimulatedBoard::WordAddress(const std::array<std::uint8_t, 4>& bytes) const
{
    const std::uint32_t low = static_cast<std::uint32_t>(bytes[1] << 8 | bytes[2]);
    return FlashWords() > kWordsPerBlock ? std::uint32_t{extendedAddress_} << 16 | low : low;
}

std::size_t SimulatedBoard::WordIndex(std::uint32_t wordAddress) const
{
    // Address bits beyond the flash are not decoded.
    return wordAddress % FlashWords();
}

std::size_t SimulatedBoard::ByteAddress(std::uint32_t wordAddress, bool highByte) const
{
    return WordIndex(wordAddress) * 2 + (highByte ? 1 : 0);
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
    else if (bytes[0] == opcode::kEnableOrErase) return ObeyFuseOrLockWrite(bytes);
    else if (FuseOrLockRead(bytes)) return true;
    else if (IsWrite(code) && chip_.IsPaged()) LoadPageBuffer(bytes);
    else if (IsWrite(code)) WriteByte(bytes);
    else if (code == opcode::kWritePage && chip_.IsPaged()) WritePage(bytes);
    else if (code == opcode::kLoadExtendedAddress && FlashWords() > kWordsPerBlock) extendedAddress_ = bytes[2];
    else if (eeprom_.empty()) return IsRead(code) || code == opcode::kReadSignature;
    else if (code == opcode::kWriteEeprom) WriteEepromByte(bytes);
    else if (code == opcode::kLoadEepromPage && chip_.eepromPageBytes != 0) LoadEepromPage(bytes);
    else if (code == opcode::kWriteEepromPage && chip_.eepromPageBytes != 0) WriteEepromPage(bytes);
    else return IsRead(code) || code == opcode::kReadSignature || code == opcode::kReadEeprom;
    return true;
}

// The Chip Erase clears the flash, the lock bits and, unless EESAVE is
// programmed, the EEPROM. The fuses stay.
void SimulatedBoard::EraseChip()
{
    std::fill(flash_.begin(), flash_.end(), kErased);
    if (!KeepsEeprom()) std::fill(eeprom_.begin(), eeprom_.end(), kErased);
    for (const auto& [address, mask] : stuckBits_)
        if (address < flash_.size()) flash_[address] |= mask;
    locked_ = false;
    lock_ = kErased;
}

bool SimulatedBoard::KeepsEeprom() const
{
    const FuseBitPlace& eesave = chip_.fuses.eesave;
    return eesave.Exists() && (Fuse(eesave.byte) & eesave.mask) == 0;
}

// What a fuse or lock read answers in its fourth byte; nothing for an
// instruction that is no such read, or a byte the chip does not have.
std::optional<std::uint8_t> SimulatedBoard::FuseOrLockRead(const std::array<std::uint8_t, 4>& bytes) const
{
    switch (chip_.fuses.format) {
    case FuseInstructions::Standard: return StandardFuseOrLockRead(bytes);
    case FuseInstructions::At90s: break;
    case FuseInstructions::Tiny12:
        if (bytes[0] == opcode::kReadFuseHighOrLock) return LockBitsAt(0x02, 0x04);
        if (bytes[0] == opcode::kReadFuseLowOrExtended) return Fuse(kLowFuse);
        break;
    case FuseInstructions::Tiny22:
        // 12Sx xxxR: the fuse byte keeps SPIEN and RCEN in bits 5 and 0.
        if (bytes[0] == opcode::kReadFuseHighOrLock)
            return static_cast<std::uint8_t>(LockBitsAt(0x80, 0x40) & (Fuse(kLowFuse) | ~opcode::kTiny22FuseBits));
        break;
    }
    return std::nullopt;
}

std::optional<std::uint8_t> SimulatedBoard::StandardFuseOrLockRead(const std::array<std::uint8_t, 4>& bytes) const
{
    const FuseFigures& fuses = chip_.fuses;
    if (fuses.bytes == 0) return std::nullopt;
    if (bytes[0] == opcode::kReadFuseLowOrExtended && bytes[1] == 0x00) return Fuse(kLowFuse);
    if (bytes[0] == opcode::kReadFuseHighOrLock && bytes[1] == opcode::kHighOrExtended && fuses.bytes > 1)
        return Fuse(kHighFuse);
    if (bytes[0] == opcode::kReadFuseLowOrExtended && bytes[1] == opcode::kHighOrExtended && fuses.bytes > 2)
        return Fuse(kExtendedFuse);
    if (bytes[0] == opcode::kReadFuseHighOrLock && bytes[1] == 0x00) return lock_;
    return std::nullopt;
}

// Lock bits 1 and 2 shown at `lb1` and `lb2`, every other bit 1.
std::uint8_t SimulatedBoard::LockBitsAt(std::uint8_t lb1, std::uint8_t lb2) const
{
    std::uint8_t shown = 0xFF;
    if ((lock_ & 0x01) == 0) shown = static_cast<std::uint8_t>(shown & ~lb1);
    if ((lock_ & 0x02) == 0) shown = static_cast<std::uint8_t>(shown & ~lb2);
    return shown;
}

// 0xAC and a second byte that is neither Programming Enable nor Chip Erase.
bool SimulatedBoard::ObeyFuseOrLockWrite(const std::array<std::uint8_t, 4>& bytes)
{
    switch (chip_.fuses.format) {
    case FuseInstructions::Standard: return ObeyStandardFuseOrLockWrite(bytes);
    case FuseInstructions::At90s:
        if ((bytes[1] & opcode::kAt90sWriteLockMask) != opcode::kAt90sWriteLockMask) return false;
        WriteLock(static_cast<std::uint8_t>(0xFC | (bytes[1] >> 1 & 0x03)));
        return true;
    case FuseInstructions::Tiny12:
    case FuseInstructions::Tiny22: return ObeyTinyFuseOrLockWrite(bytes);
    }
    return false;
}

bool SimulatedBoard::ObeyStandardFuseOrLockWrite(const std::array<std::uint8_t, 4>& bytes)
{
    const FuseFigures& fuses = chip_.fuses;
    if (fuses.bytes == 0) return false;
    if (bytes[1] == opcode::kWriteLock) WriteLock(bytes[3]);
    else if (bytes[1] == opcode::kWriteFuseLow) WriteFuse(kLowFuse, bytes[3]);
    else if (bytes[1] == opcode::kWriteFuseHigh && fuses.bytes > 1) WriteFuse(kHighFuse, bytes[3]);
    else if (bytes[1] == opcode::kWriteFuseExtended && fuses.bytes > 2) WriteFuse(kExtendedFuse, bytes[3]);
    else return false;
    return true;
}

// The ATtiny12, 15 and 22 tell their lock write by the first three bits of
// the second byte: the megaAVR's 0xE0 programs both lock bits there.
bool SimulatedBoard::ObeyTinyFuseOrLockWrite(const std::array<std::uint8_t, 4>& bytes)
{
    const std::uint8_t second = bytes[1];
    if ((second & opcode::kTinyInstructionMask) == opcode::kTinyWriteLock) {
        WriteLock(static_cast<std::uint8_t>(0xFC | (second >> 1 & 0x03)));
        return true;
    }
    if (chip_.fuses.format == FuseInstructions::Tiny22) {
        if ((second & ~0x01) != opcode::kTiny22WriteRcen) return false;
        WriteFuse(kLowFuse, static_cast<std::uint8_t>((Fuse(kLowFuse) & ~0x01) | (second & 0x01)));
        return true;
    }
    if ((second & opcode::kTinyInstructionMask) != opcode::kTinyWriteFuse) return false;
    WriteFuse(kLowFuse, bytes[3]);
    return true;
}

// Lock bits can only be programmed; a Chip Erase alone clears them. Both
// lock bits programmed is mode 3: the flash can no longer be read or written.
void SimulatedBoard::WriteLock(std::uint8_t value)
{
    lock_ &= static_cast<std::uint8_t>(value | ~chip_.fuses.lockUsed);
    if ((lock_ & 0x03) == 0) locked_ = true;
    StartWriteWait(chip_.fuses.writeWaitNs);
}

// SPIEN cannot be changed over the serial interface: the chip keeps it
// programmed whatever is written. Lock bit 1 programmed (mode 2 or 3)
// locks the fuses too, until a Chip Erase (ATmega328P datasheet, "Lock Bit
// Protection Modes"; the same in the others the board plays); the
// ATtiny12, 15 and 22 lock them so only in high-voltage programming (their
// "Lock Bit Protection Modes" notes).
void SimulatedBoard::WriteFuse(int byte, std::uint8_t value)
{
    StartWriteWait(chip_.fuses.writeWaitNs);
    const bool lockedByLb1 = chip_.fuses.format == FuseInstructions::Standard;
    if (lockedByLb1 && (lock_ & 0x01) == 0) return;
    if (CutsOff(byte, value)) RecordViolation(Violation::Kind::CutOff, 0);
    const FuseBitPlace& spien = chip_.fuses.spien;
    if (spien.byte == byte) value = static_cast<std::uint8_t>(value & ~spien.mask);
    SetFuse(byte, value);
}

void SimulatedBoard::SetFuse(int byte, std::uint8_t value)
{
    const auto index = static_cast<std::size_t>(byte);
    fuses_[index] = static_cast<std::uint8_t>(value | ~chip_.fuses.used[index]);
}

// SPIEN unprogrammed, or the reset pin or debugWIRE taking the reset line:
// the chip would no longer enter serial programming.
bool SimulatedBoard::CutsOff(int byte, std::uint8_t value) const
{
    const FuseFigures& fuses = chip_.fuses;
    const auto here = [&](const FuseBitPlace& place) { return place.Exists() && place.byte == byte; };
    return (here(fuses.spien) && (value & fuses.spien.mask) != 0)
           || (here(fuses.rstdisbl) && (value & fuses.rstdisbl.mask) == 0)
           || (here(fuses.dwen) && (value & fuses.dwen.mask) == 0);
}

void SimulatedBoard::WriteByte(const std::array<std::uint8_t, 4>& bytes)
{
    if (locked_) return;
    WriteFlashByte(ByteAddress(WordAddress(bytes), bytes[0] == opcode::kWriteFlashHigh), bytes[3]);
    StartWriteWait(chip_.writeWaitNs);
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
    const std::size_t first = WordIndex(WordAddress(bytes)) / chip_.pageWords * chip_.pageWords;
    if (!locked_) {
        // A chip of a test's own may end in a part page.
        const auto& loaded = pageBuffer_.Bytes();
        const std::size_t count = std::min(loaded.size(), flash_.size() - first * 2);
        for (std::size_t i = 0; i < count; ++i) WriteFlashByte(first * 2 + i, loaded[i]);
        StartWriteWait(chip_.writeWaitNs);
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

// Address bits beyond the EEPROM are not decoded.
std::size_t SimulatedBoard::EepromAddress(const std::array<std::uint8_t, 4>& bytes) const
{
    return static_cast<std::size_t>(bytes[1] << 8 | bytes[2]) % eeprom_.size();
}

// Unlike flash, an EEPROM byte is erased and written in one go: it takes
// the value whatever it held.
void SimulatedBoard::WriteEepromByte(const std::array<std::uint8_t, 4>& bytes)
{
    if (locked_) return;
    eeprom_[EepromAddress(bytes)] = bytes[3];
    StartWriteWait(chip_.eepromWaitNs);
}

void SimulatedBoard::LoadEepromPage(const std::array<std::uint8_t, 4>& bytes)
{
    eepromPage_.emplace_back(EepromAddress(bytes) % chip_.eepromPageBytes, bytes[3]);
}

// Only the loaded bytes of the page are written; the rest keep their value.
void SimulatedBoard::WriteEepromPage(const std::array<std::uint8_t, 4>& bytes)
{
    const std::size_t first = EepromAddress(bytes) / chip_.eepromPageBytes * chip_.eepromPageBytes;
    if (!locked_) {
        for (const auto& [offset, value] : eepromPage_) eeprom_[first + offset] = value;
        StartWriteWait(chip_.eepromWaitNs);
    }
    eepromPage_.clear();
}

void SimulatedBoard::StartWriteWait(std::uint64_t waitNs)
{
    lastWriteNs_ = ChipNow();
    lastWriteWaitNs_ = waitNs;
}
