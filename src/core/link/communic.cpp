#include "communic.h"

#include "avr_chips.h"
#include "platform/board_wiring.h"
#include "instruction_driver.h"
#include "platform/time_source.h"

#include <algorithm>
#include <vector>

namespace {

// The pause after each flash byte of a chip that did not name itself: the
// AT90S family's t_WD_PROG, as Tarnwick has always kept it.
constexpr std::uint32_t kUnknownChipByteWaitUs = 4000;

// The instruction set's first bytes.
constexpr std::uint8_t kProgrammingEnable[] = {0xAC, kChipAnswered, 0x00, 0x00};
constexpr std::uint8_t kChipErase[] = {0xAC, 0x80, 0x00, 0x00};
constexpr std::uint8_t kReadSignatureByte = 0x30;
// On a byte-wise chip these write flash; on a page chip they load the
// page buffer.
constexpr std::uint8_t kWriteHighByte = 0x48;
constexpr std::uint8_t kWriteLowByte = 0x40;
constexpr std::uint8_t kWritePage = 0x4C;
constexpr std::uint8_t kReadHighByte = 0x28;
constexpr std::uint8_t kReadLowByte = 0x20;
constexpr std::uint8_t kReadEeprom = 0xA0;
constexpr std::uint8_t kWriteEeprom = 0xC0;
// Bits 16 and up of the word address, for flash past 64 Ki words.
constexpr std::uint8_t kLoadExtendedAddress = 0x4D;
constexpr std::uint32_t kWordsPerBlock = 0x10000;
// Fuses and lock bits, as the serial programming instruction sets of the
// megaAVR and tinyAVR datasheets give them (ATmega48A/PA/88A/PA/168A/PA/328/P,
// DS40002061A, "Serial Programming Instruction Set"; ATtiny25/45/85, 2586Q,
// Table 20-12; ATtiny2313A/4313, 8246B, Table 20-15): a read names its byte
// in the first two bytes, a write in the second, the value goes in the fourth.
constexpr std::uint8_t kReadFuseLowOrExtended = 0x50;
constexpr std::uint8_t kReadFuseHighOrLock = 0x58;
constexpr std::uint8_t kSecondOfHighOrExtended = 0x08;
constexpr std::uint8_t kWriteFuse = 0xAC;
constexpr std::uint8_t kWriteFuseLow = 0xA0;
constexpr std::uint8_t kWriteFuseHigh = 0xA8;
constexpr std::uint8_t kWriteFuseExtended = 0xA4;
constexpr std::uint8_t kWriteLock = 0xE0;
// The AT90S chips' Write Lock Bits carries the two lock bits in its second
// byte, 1111 1 LB2 LB1 1, set to 0 to program (AT90S2313 datasheet,
// 0839I, "Serial Programming Instruction Set"; the same in those of the
// AT90S2333/4433, 4434/8535, 8515, of the ATtiny11/12, 1006D, Table 25, of
// the ATtiny15L, 1187E, Table 27, and of the ATtiny22/22L, Table 17).
constexpr std::uint8_t kAt90sWriteLockBase = 0xF9;
// The ATtiny22's Write RCEN Bit: 0xAC, 1011 111R (its Table 17); it has no
// other fuse instruction, and reads RCEN and SPIEN in bits 0 and 5 of Read
// Lock and Fuse Bits, 0x58, beside lock bits 1 and 2 in bits 7 and 6.
constexpr std::uint8_t kTiny22WriteRcenBase = 0xBE;
constexpr std::uint8_t kTiny22FuseBits = 0x21;
// The ATtiny15L's Write Fuse Bits sends 1 in bits 3-2 of its fourth byte
// (8765 1143, 1187E, Table 27).
constexpr std::uint8_t kTiny15FuseOnes = 0x0C;

struct Answer {
    std::uint8_t echo; // received during the third byte
    std::uint8_t data; // received during the fourth byte
};

Answer AnswerOf(const TInstructionResult& result) { return {result.Answer[2], result.Answer[3]}; }

// Bytes 2 and 3 carry the low 16 bits of the address.
TInstructionBytes MemoryBytes(std::uint8_t opcode, std::uint32_t address, std::uint8_t data)
{
    return {opcode, static_cast<std::uint8_t>(address >> 8), static_cast<std::uint8_t>(address & 0xFF), data};
}

std::uint8_t AddressHigh(std::uint32_t address) { return static_cast<std::uint8_t>(address >> 8); }

// An instruction whose third answer byte must echo `echo`.
TInstruction Echoing(const TInstructionBytes& bytes, std::uint8_t echo)
{
    TInstruction instruction;
    instruction.Bytes = bytes;
    instruction.Expected.Bytes[2] = echo;
    return instruction;
}

// A memory instruction, echoing the upper byte of its address.
TInstruction MemoryInstruction(std::uint8_t opcode, std::uint32_t address, std::uint8_t data)
{
    return Echoing(MemoryBytes(opcode, address, data), AddressHigh(address));
}

// One instruction through the link's driver. Sends nothing once a stop was
// asked for: the chip is left between instructions, never in the middle of
// one.
TInstructionResult Clock(const TProgrammerLink* link, const TInstruction& instruction)
{
    TInstructionResult result;
    ClockInstructions(link, {&instruction, 1}, {&result, 1});
    return result;
}

Answer SendInstruction(const TProgrammerLink* link, const TInstructionBytes& bytes)
{
    TInstruction instruction;
    instruction.Bytes = bytes;
    return AnswerOf(Clock(link, instruction));
}

Answer SendInstruction(const TProgrammerLink* link, const std::uint8_t (&bytes)[4])
{
    return SendInstruction(link, TInstructionBytes{bytes[0], bytes[1], bytes[2], bytes[3]});
}

// Only a chip whose flash reaches past 64 Ki words takes the block's
// number, and only when it changes: then Load Extended Address Byte joins
// the batch, beginning the group of the instruction it serves. It must come
// back echoed (its block byte during the fourth byte, whatever the hold):
// when it does not, the instruction after it is not sent where the driver
// can hold it back, counts as failed in any case (it would go to or come
// from the wrong block), and the block is sent again before the next word
// (Run). True when it was added.
bool SelectBlock(const TProgrammerLink* link, std::uint32_t wordAddress, std::vector<TInstruction>& batch)
{
    if (!link->Chip || link->Chip->FlashWords() <= kWordsPerBlock) return false;
    const auto block = static_cast<std::int32_t>(wordAddress / kWordsPerBlock);
    if (block == link->ExtendedAddressSent) return false;
    const auto blockByte = static_cast<std::uint8_t>(block);
    TInstruction select = Echoing({kLoadExtendedAddress, 0x00, blockByte, 0x00}, 0x00);
    select.Expected.Bytes[3] = blockByte;
    select.StopsGroupIfWrong = true;
    batch.push_back(select);
    link->ExtendedAddressSent = block;
    return true;
}

// Below the default hold the fourth answer byte of a write must echo its
// third too: the low byte of the address, as the chip heard it.
TInstruction& ThirdEchoedWhereEveryEchoCounts(const TProgrammerLink* link, TInstruction& write)
{
    if (link->EveryEchoCounts) write.Expected.Bytes[3] = write.Bytes[2];
    return write;
}

std::uint8_t HighByteOf(std::uint16_t value) { return static_cast<std::uint8_t>(value & 0xFF); }
std::uint8_t LowByteOf(std::uint16_t value) { return static_cast<std::uint8_t>(value >> 8); }

// Runs `batch`; the results are as many.
// Every instruction of a batch was sent and answered as expected.
bool AllAsExpected(const std::vector<TInstructionResult>& results)
{
    return std::all_of(results.begin(), results.end(), [](const TInstructionResult& r) { return r.AsExpected; });
}

std::vector<TInstructionResult> Run(const TProgrammerLink* link, const std::vector<TInstruction>& batch)
{
    std::vector<TInstructionResult> results(batch.size());
    ClockInstructions(link, batch, results);
    for (std::size_t i = 0; i < batch.size(); ++i) {
        if (batch[i].Bytes[0] != kLoadExtendedAddress || results[i].AsExpected) continue;
        link->ExtendedAddressSent = -1;
        if (i + 1 < batch.size()) results[i + 1].AsExpected = false;
    }
    return results;
}

// The pause after each flash byte of a byte-wise chip.
std::uint32_t ByteWriteWaitUs(const TProgrammerLink* link)
{
    return link->Chip ? link->Chip->Flash.WriteWaitUs : kUnknownChipByteWaitUs;
}

// A word written byte-wise: high byte, then low byte, each waited out; a
// byte not echoed ends the word there, without its wait.
void AppendWordWrite(const TProgrammerLink* link, const TWordValue& word, std::vector<TInstruction>& batch)
{
    for (const bool high : {true, false}) {
        TInstruction write = MemoryInstruction(high ? kWriteHighByte : kWriteLowByte, word.Address,
                                               high ? HighByteOf(word.Value) : LowByteOf(word.Value));
        write.WaitUs = ByteWriteWaitUs(link);
        write.StartsGroup = high;
        write.StopsGroupIfWrong = true;
        batch.push_back(ThirdEchoedWhereEveryEchoCounts(link, write));
    }
}

// A word into the page buffer at its offset within the page, low byte
// first as those chips require; a low byte not echoed ends the word.
void AppendPageLoad(const TProgrammerLink* link, const TWordValue& word, std::vector<TInstruction>& batch)
{
    const std::uint32_t offset = word.Address % link->Chip->PageWords();
    TInstruction low = MemoryInstruction(kWriteLowByte, offset, LowByteOf(word.Value));
    low.StopsGroupIfWrong = true;
    TInstruction high = MemoryInstruction(kWriteHighByte, offset, HighByteOf(word.Value));
    high.StartsGroup = false;
    batch.push_back(ThirdEchoedWhereEveryEchoCounts(link, low));
    batch.push_back(ThirdEchoedWhereEveryEchoCounts(link, high));
}

// Write Program Memory Page for the page holding `address`, its wait
// slept whatever the echo.
void AppendPageWrite(const TProgrammerLink* link, std::uint32_t address, std::vector<TInstruction>& batch)
{
    const std::uint32_t page = address - address % link->Chip->PageWords();
    // A page written into another block would wear the chip for nothing.
    const bool selected = SelectBlock(link, page, batch);
    TInstruction write = MemoryInstruction(kWritePage, page, 0x00);
    write.WaitUs = link->Chip->Flash.WriteWaitUs;
    write.StartsGroup = !selected;
    batch.push_back(ThirdEchoedWhereEveryEchoCounts(link, write));
}

// A word read: high byte, then low byte; a high byte not echoed ends the
// word. Returns where its high byte sits in the batch.
std::size_t AppendWordRead(const TProgrammerLink* link, std::uint32_t address, std::vector<TInstruction>& batch)
{
    const bool selected = SelectBlock(link, address, batch);
    TInstruction high = MemoryInstruction(kReadHighByte, address, 0x00);
    high.StartsGroup = !selected;
    high.StopsGroupIfWrong = true;
    TInstruction low = MemoryInstruction(kReadLowByte, address, 0x00);
    low.StartsGroup = false;
    batch.push_back(high);
    batch.push_back(low);
    return batch.size() - 2;
}

// What a word read gathered: the high byte's data in bits 0-7, the low
// byte's in bits 8-15, as far as they were sent.
TWordRead WordReadFrom(const TInstructionResult& high, const TInstructionResult& low)
{
    TWordRead word;
    word.Value = static_cast<std::uint16_t>(high.Answer[3] + (low.Answer[3] << 8));
    word.Echoed = high.AsExpected && low.AsExpected;
    return word;
}

} // namespace

bool StopWasRequested(const TProgrammerLink* link)
{
    return (link->StopRequested && link->StopRequested->load(std::memory_order_relaxed)) || !link->PortFailure.empty();
}

bool TExpectedAnswer::Matches(const TInstructionBytes& answer) const
{
    for (std::size_t i = 0; i < answer.size(); ++i)
        if (Bytes[i] && *Bytes[i] != answer[i]) return false;
    return true;
}

void TellWatcher(const TProgrammerLink* link, const TInstructionBytes& sent, const TInstructionBytes& answer)
{
    if (link->Watcher) link->Watcher->InstructionExchanged(sent, answer, link->Chip && link->Chip->Paged());
}

TInstructionDriver& DriverFor(const TProgrammerLink* link)
{
    return link->Port->Stream() ? BitBangDriver() : ModemLineDriver();
}

void ClockInstructions(const TProgrammerLink* link, std::span<const TInstruction> batch,
                       std::span<TInstructionResult> results)
{
    DriverFor(link).Clock(link, batch, results);
}

std::uint8_t ExchangeByte(const TProgrammerLink* link, std::uint8_t value)
{
    platform::SerialPort& port = *link->Port;
    port.SetRts(LineStateFor(kClockLine, false)); // clock at rest, even if it already is
    std::uint8_t received = 0;
    for (int bit = 7; bit >= 0; --bit) {
        const std::uint8_t mask = static_cast<std::uint8_t>(1u << bit);
        port.SetDtr(LineStateFor(kDataToChipLine, (value & mask) != 0));
        link->Delay->WaitNs(link->PhaseNs);
        // A status that cannot be read leaves CTS unasserted: a 1, as from
        // an absent chip.
        bool ctsAsserted = false;
        port.ReadCts(ctsAsserted);
        if (ChipLevel(kDataFromChipLine, ctsAsserted)) received |= mask;
        port.SetRts(LineStateFor(kClockLine, true)); // clock pulse
        link->Delay->WaitNs(link->PhaseNs);
        port.SetRts(LineStateFor(kClockLine, false));
        link->Delay->WaitNs(link->PhaseNs);
    }
    return received;
}

namespace {

// An instruction's 132 line calls took `elapsedNs` less its 96 waits.
void TimeTheLineCalls(const TProgrammerLink* link, std::uint64_t elapsedNs)
{
    constexpr std::uint64_t kCallsPerInstruction = 4 * (1 + 8 * 4);
    constexpr std::uint64_t kWaitsPerInstruction = 4 * 8 * 3;
    const std::uint64_t waitsNs = kWaitsPerInstruction * link->PhaseNs;
    link->LineCallNs = std::max<std::uint64_t>(elapsedNs > waitsNs ? (elapsedNs - waitsNs) / kCallsPerInstruction : 0, 1);
}

// One instruction after another, four ExchangeByte calls each, every wait
// slept in whole milliseconds: the exchange as it has always run.
class TModemLineDriver final : public TInstructionDriver {
public:
    void Clock(const TProgrammerLink* link, std::span<const TInstruction> batch,
               std::span<TInstructionResult> results) override
    {
        bool skipping = false;
        for (std::size_t i = 0; i < batch.size(); ++i) {
            const TInstruction& instruction = batch[i];
            TInstructionResult& result = results[i] = TInstructionResult{};
            if (instruction.StartsGroup) skipping = false;
            if (skipping || StopWasRequested(link)) continue;
            const bool timed = link->LineCallNs == 0;
            const std::uint64_t start = timed ? platform::MonotonicNs() : 0;
            for (std::size_t b = 0; b < result.Answer.size(); ++b)
                result.Answer[b] = ExchangeByte(link, instruction.Bytes[b]);
            if (timed) TimeTheLineCalls(link, platform::MonotonicNs() - start);
            result.Sent = true;
            result.AsExpected = instruction.Expected.Matches(result.Answer);
            TellWatcher(link, instruction.Bytes, result.Answer);
            if (!result.AsExpected && instruction.StopsGroupIfWrong) {
                skipping = true;
                continue;
            }
            if (instruction.WaitUs != 0) platform::Sleep(WholeMillisecondsFor(instruction.WaitUs));
        }
    }

    void Pulse(const TProgrammerLink* link) override
    {
        platform::SerialPort& port = *link->Port;
        port.SetRts(LineStateFor(kClockLine, true));
        link->Delay->WaitNs(link->PhaseNs);
        port.SetRts(LineStateFor(kClockLine, false));
        link->Delay->WaitNs(link->PhaseNs);
    }

    TLinkPace Pace(const TProgrammerLink* link) const override
    {
        return ModemLinePace(link->PhaseNs, link->LineCallNs);
    }
};

} // namespace

TInstructionDriver& ModemLineDriver()
{
    static TModemLineDriver driver;
    return driver;
}

void PulseClock(const TProgrammerLink* link) { DriverFor(link).Pulse(link); }

std::uint8_t SendProgrammingEnable(const TProgrammerLink* link)
{
    return SendInstruction(link, kProgrammingEnable).echo;
}

void SendChipErase(const TProgrammerLink* link) { SendInstruction(link, kChipErase); }

std::uint8_t EnableAndErase(const TProgrammerLink* link)
{
    const std::uint8_t echo = SendProgrammingEnable(link);
    SendChipErase(link);
    return echo;
}

bool EnableProgramming(const TProgrammerLink* link)
{
    if (SendProgrammingEnable(link) == kChipAnswered) return true;
    // A stop sent nothing: the chip was not asked, so it did not fail.
    if (StopWasRequested(link)) return false;
    return ReportLineError(link->Reporter, "Chip detection failed.", 0);
}

// The three reads in one batch.
std::array<std::uint8_t, 3> ReadSignature(const TProgrammerLink* link)
{
    std::vector<TInstruction> batch(3);
    for (std::uint8_t index = 0; index < batch.size(); ++index)
        batch[index].Bytes = MemoryBytes(kReadSignatureByte, index, 0x00);
    const std::vector<TInstructionResult> results = Run(link, batch);
    return {results[0].Answer[3], results[1].Answer[3], results[2].Answer[3]};
}

bool WriteProgramWord(const TProgrammerLink* link, std::uint32_t address, std::uint16_t value)
{
    const TWordValue word{address, value};
    bool echoed = false;
    WriteProgramWords(link, {&word, 1}, {&echoed, 1});
    return echoed;
}

void WriteProgramWords(const TProgrammerLink* link, std::span<const TWordValue> words, std::span<bool> echoed)
{
    std::vector<TInstruction> batch;
    for (const TWordValue& word : words) AppendWordWrite(link, word, batch);
    const std::vector<TInstructionResult> results = Run(link, batch);
    for (std::size_t i = 0; i < words.size(); ++i) echoed[i] = results[2 * i].AsExpected && results[2 * i + 1].AsExpected;
}

bool LoadProgramPageWord(const TProgrammerLink* link, std::uint32_t address, std::uint16_t value)
{
    std::vector<TInstruction> batch;
    AppendPageLoad(link, {address, value}, batch);
    const std::vector<TInstructionResult> results = Run(link, batch);
    return results[0].AsExpected && results[1].AsExpected;
}

bool WriteProgramPage(const TProgrammerLink* link, std::uint32_t address)
{
    std::vector<TInstruction> batch;
    AppendPageWrite(link, address, batch);
    return Run(link, batch).back().AsExpected;
}

bool LoadProgramPageWords(const TProgrammerLink* link, std::span<const TWordValue> words)
{
    std::vector<TInstruction> batch;
    for (const TWordValue& word : words) AppendPageLoad(link, word, batch);
    return AllAsExpected(Run(link, batch));
}

bool LoadAndWriteProgramPage(const TProgrammerLink* link, std::span<const TWordValue> words, std::uint32_t page)
{
    std::vector<TInstruction> batch;
    for (const TWordValue& word : words) AppendPageLoad(link, word, batch);
    AppendPageWrite(link, page, batch);
    return AllAsExpected(Run(link, batch));
}

bool ReadProgramWord(const TProgrammerLink* link, std::uint32_t address, std::uint16_t& value)
{
    TWordRead word;
    ReadProgramWords(link, {&address, 1}, {&word, 1});
    value = word.Value;
    return word.Echoed;
}

void ReadProgramWords(const TProgrammerLink* link, std::span<const std::uint32_t> addresses,
                      std::span<TWordRead> words)
{
    std::vector<TInstruction> batch;
    std::vector<std::size_t> firsts;
    for (const std::uint32_t address : addresses) firsts.push_back(AppendWordRead(link, address, batch));
    const std::vector<TInstructionResult> results = Run(link, batch);
    for (std::size_t i = 0; i < addresses.size(); ++i)
        words[i] = WordReadFrom(results[firsts[i]], results[firsts[i] + 1]);
}

bool WriteEepromByte(const TProgrammerLink* link, std::uint32_t address, std::uint8_t value)
{
    const TByteValue byte{address, value};
    bool echoed = false;
    WriteEepromBytes(link, {&byte, 1}, {&echoed, 1});
    return echoed;
}

// Each byte's wait is slept whatever its echo.
void WriteEepromBytes(const TProgrammerLink* link, std::span<const TByteValue> bytes, std::span<bool> echoed)
{
    std::vector<TInstruction> batch;
    for (const TByteValue& byte : bytes) {
        TInstruction write = MemoryInstruction(kWriteEeprom, byte.Address, byte.Value);
        write.WaitUs = link->Chip->Eeprom.WriteWaitUs;
        batch.push_back(ThirdEchoedWhereEveryEchoCounts(link, write));
    }
    const std::vector<TInstructionResult> results = Run(link, batch);
    for (std::size_t i = 0; i < bytes.size(); ++i) echoed[i] = results[i].AsExpected;
}

bool ReadEepromByte(const TProgrammerLink* link, std::uint32_t address, std::uint8_t& value)
{
    TByteRead byte;
    ReadEepromBytes(link, {&address, 1}, {&byte, 1});
    value = byte.Value;
    return byte.Echoed;
}

void ReadEepromBytes(const TProgrammerLink* link, std::span<const std::uint32_t> addresses,
                     std::span<TByteRead> bytes)
{
    std::vector<TInstruction> batch;
    for (const std::uint32_t address : addresses) batch.push_back(MemoryInstruction(kReadEeprom, address, 0x00));
    const std::vector<TInstructionResult> results = Run(link, batch);
    for (std::size_t i = 0; i < addresses.size(); ++i) bytes[i] = {results[i].Answer[3], results[i].AsExpected};
}

namespace {

TFuseFormat FormatOf(const TProgrammerLink* link) { return link->Chip ? link->Chip->Format : TFuseFormat::Standard; }

std::uint32_t FuseWaitMs(const TProgrammerLink* link) { return WholeMillisecondsFor(link->Chip->Fuses.WriteWaitUs); }

// The echo of a fuse or lock instruction is its second byte, sent back
// during the third.
bool EchoedSecond(const Answer& answer, std::uint8_t second) { return answer.echo == second; }

// The bits of `value` outside `kept` read as 1.
std::uint8_t Keeping(std::uint8_t value, std::uint8_t kept) { return static_cast<std::uint8_t>(value | ~kept); }

// Lock bits 1 and 2 of the chip's own lock byte, in the AT90S form's
// second byte: 1111 1 LB2 LB1 1.
std::uint8_t LockBitsInSecondByte(const TProgrammerLink* link, std::uint8_t value)
{
    const TLockBitPlaces places = LockBitPlaces(*link->Chip);
    const unsigned lb1 = (value & places.Lb1) != 0 ? 1 : 0;
    const unsigned lb2 = (value & places.Lb2) != 0 ? 1 : 0;
    return static_cast<std::uint8_t>(kAt90sWriteLockBase | lb2 << 2 | lb1 << 1);
}

} // namespace

bool ReadFuseByte(const TProgrammerLink* link, TFuseByte fuse, std::uint8_t& value)
{
    const bool tiny22 = FormatOf(link) == TFuseFormat::Tiny22;
    const std::uint8_t first = fuse == TFuseByte::High || tiny22 ? kReadFuseHighOrLock : kReadFuseLowOrExtended;
    const std::uint8_t second = fuse == TFuseByte::Low ? 0x00 : kSecondOfHighOrExtended;
    const std::uint8_t bytes[4] = {first, second, 0x00, 0x00};
    const Answer answer = SendInstruction(link, bytes);
    value = tiny22 ? Keeping(answer.data, kTiny22FuseBits) : answer.data;
    return EchoedSecond(answer, second);
}

bool WriteFuseByte(const TProgrammerLink* link, TFuseByte fuse, std::uint8_t value)
{
    std::uint8_t second = fuse == TFuseByte::Low    ? kWriteFuseLow
                          : fuse == TFuseByte::High ? kWriteFuseHigh
                                                    : kWriteFuseExtended;
    std::uint8_t data = value;
    if (FormatOf(link) == TFuseFormat::Tiny22) {
        second = static_cast<std::uint8_t>(kTiny22WriteRcenBase | (value & 0x01));
        data = 0x00;
    } else if (FormatOf(link) == TFuseFormat::Tiny15) {
        data = static_cast<std::uint8_t>(value | kTiny15FuseOnes);
    }
    const std::uint8_t bytes[4] = {kWriteFuse, second, 0x00, data};
    const Answer answer = SendInstruction(link, bytes);
    platform::Sleep(FuseWaitMs(link));
    return EchoedSecond(answer, second);
}

bool ReadLockByte(const TProgrammerLink* link, std::uint8_t& value)
{
    const std::uint8_t bytes[4] = {kReadFuseHighOrLock, 0x00, 0x00, 0x00};
    const Answer answer = SendInstruction(link, bytes);
    value = answer.data;
    if (FormatOf(link) != TFuseFormat::Standard) {
        const TLockBitPlaces places = LockBitPlaces(*link->Chip);
        value = Keeping(answer.data, static_cast<std::uint8_t>(places.Lb1 | places.Lb2));
    }
    return EchoedSecond(answer, 0x00);
}

bool WriteLockByte(const TProgrammerLink* link, std::uint8_t value)
{
    const bool standard = FormatOf(link) == TFuseFormat::Standard;
    const std::uint8_t second = standard ? kWriteLock : LockBitsInSecondByte(link, value);
    const std::uint8_t bytes[4] = {kWriteFuse, second, 0x00, standard ? value : std::uint8_t{0x00}};
    const Answer answer = SendInstruction(link, bytes);
    platform::Sleep(WholeMillisecondsFor(link->Chip->Lock.WriteWaitUs));
    return EchoedSecond(answer, second);
}
