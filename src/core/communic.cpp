#include "communic.h"

#include "platform/time_source.h"

TStatusReporter* MainForm = nullptr;

namespace {

constexpr std::uint32_t kPhaseNs = 100000;
constexpr std::uint32_t kByteWritePauseMs = 4;

// The instruction set's first bytes.
constexpr std::uint8_t kProgrammingEnable[] = {0xAC, kChipAnswered, 0x00, 0x00};
constexpr std::uint8_t kChipErase[] = {0xAC, 0x80, 0x00, 0x00};
constexpr std::uint8_t kWriteHighByte = 0x48;
constexpr std::uint8_t kWriteLowByte = 0x40;
constexpr std::uint8_t kReadHighByte = 0x28;
constexpr std::uint8_t kReadLowByte = 0x20;

struct Answer {
    std::uint8_t echo; // received during the third byte
    std::uint8_t data; // received during the fourth byte
};

Answer SendInstruction(const TProgrammerLink* link, const std::uint8_t (&bytes)[4])
{
    ExchangeByte(link, bytes[0]);
    ExchangeByte(link, bytes[1]);
    const std::uint8_t echo = ExchangeByte(link, bytes[2]);
    const std::uint8_t data = ExchangeByte(link, bytes[3]);
    return {echo, data};
}

Answer SendMemoryInstruction(const TProgrammerLink* link, std::uint8_t opcode,
                             std::uint16_t address, std::uint8_t data)
{
    const std::uint8_t bytes[4] = {opcode, static_cast<std::uint8_t>(address >> 8),
                                   static_cast<std::uint8_t>(address & 0xFF), data};
    return SendInstruction(link, bytes);
}

std::uint8_t AddressHigh(std::uint16_t address) { return static_cast<std::uint8_t>(address >> 8); }

} // namespace

void ShowStatus(const std::string& text)
{
    if (MainForm) MainForm->SetStatusText(text);
}

bool ReportLineError(const std::string& message, std::uint32_t number)
{
    ShowStatus("Line " + std::to_string(number) + ": " + message);
    return false;
}

void ShowProgress(int position)
{
    if (MainForm) MainForm->SetProgress(position);
}

std::uint8_t ExchangeByte(const TProgrammerLink* link, std::uint8_t value)
{
    platform::SerialPort& port = *link->Port;
    port.SetRts(true); // clock at rest, even if it already is
    std::uint8_t received = 0;
    for (int bit = 7; bit >= 0; --bit) {
        const std::uint8_t mask = static_cast<std::uint8_t>(1u << bit);
        port.SetDtr((value & mask) == 0); // the level converter inverts: cleared DTR is a 1
        link->Delay->WaitNs(kPhaseNs);
        // An unasserted CTS is a 1 from the chip; so is a status that
        // cannot be read, as from an absent chip.
        bool ctsAsserted = false;
        port.ReadCts(ctsAsserted);
        if (!ctsAsserted) received |= mask;
        port.SetRts(false); // clock pulse
        link->Delay->WaitNs(kPhaseNs);
        port.SetRts(true);
        link->Delay->WaitNs(kPhaseNs);
    }
    return received;
}

std::uint8_t EnableAndErase(const TProgrammerLink* link)
{
    const std::uint8_t echo = SendInstruction(link, kProgrammingEnable).echo;
    SendInstruction(link, kChipErase);
    return echo;
}

bool EnableProgramming(const TProgrammerLink* link)
{
    if (SendInstruction(link, kProgrammingEnable).echo == kChipAnswered) return true;
    return ReportLineError("Chip detection failed.", 0);
}

bool WriteProgramWord(const TProgrammerLink* link, std::uint16_t address, std::uint16_t value)
{
    const auto highByte = static_cast<std::uint8_t>(value & 0xFF);
    const auto lowByte = static_cast<std::uint8_t>(value >> 8);
    if (SendMemoryInstruction(link, kWriteHighByte, address, highByte).echo != AddressHigh(address))
        return false;
    platform::Sleep(kByteWritePauseMs);
    if (SendMemoryInstruction(link, kWriteLowByte, address, lowByte).echo != AddressHigh(address))
        return false;
    platform::Sleep(kByteWritePauseMs);
    return true;
}

bool ReadProgramWord(const TProgrammerLink* link, std::uint16_t address, std::uint16_t& value)
{
    value = 0;
    const Answer high = SendMemoryInstruction(link, kReadHighByte, address, 0x00);
    value = static_cast<std::uint16_t>(value + high.data);
    if (high.echo != AddressHigh(address)) return false;
    const Answer low = SendMemoryInstruction(link, kReadLowByte, address, 0x00);
    value = static_cast<std::uint16_t>(value + (low.data << 8));
    return low.echo == AddressHigh(address);
}
