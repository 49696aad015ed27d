#include "eeprom_passes.h"

#include "avr_chips.h"
#include "hex_records.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <string>

namespace {

using TEepromBytes = std::map<std::uint32_t, std::uint8_t>; // address, value; a byte named again takes the later value

// Runs `batch(first, count)` over `total` items in batches, the bar moving
// before each; false when a stop was asked for.
template <typename Batch>
bool InBatches(const TProgrammerLink* link, std::size_t total, Batch batch)
{
    for (std::size_t first = 0; first < total; first += kEepromBytesPerBatch) {
        if (StopWasRequested(link)) return false;
        ShowProgress(link->Reporter, static_cast<int>(std::uint64_t{first} * 100 / total));
        batch(first, std::min(kEepromBytesPerBatch, total - first));
    }
    if (StopWasRequested(link)) return false;
    ShowProgress(link->Reporter, 100);
    return true;
}

std::string ByteAddressText(const char* what, std::uint32_t address)
{
    char text[64];
    std::snprintf(text, sizeof text, "%s at EEPROM byte 0x%04X", what, unsigned{address});
    return text;
}

// The bytes the image names, or nothing after reporting why not.
bool GatherBytes(const TProgrammerLink* link, const std::uint8_t* image, std::size_t length, TEepromBytes& bytes)
{
    THexRecordReader reader(image, length, link->Chip->Eeprom.Size);
    THexRecord record;
    while (reader.HasRecord()) {
        const THexError error = reader.Read(record);
        if (error != THexError::None)
            return ReportLineError(link->Reporter, HexErrorText(error), reader.RecordNumber());
        if (record.type != kHexData) continue;
        for (std::size_t i = 0; i < record.count; ++i)
            bytes[record.firstByte + static_cast<std::uint32_t>(i)] = record.data[i];
    }
    return true;
}

// A byte at a time, with Write EEPROM Memory: every chip's serial
// instructions have it, while the page instructions are missing from some
// (the ATmega8's), though their device headers give an EEPROM page. The
// bytes go out as one batch, each with its wait.
bool WriteBytewise(const TProgrammerLink* link, const TEepromBytes& bytes)
{
    std::vector<TByteValue> values;
    for (const auto& [address, value] : bytes) values.push_back({address, value});
    const auto echoed = std::make_unique<bool[]>(values.size());
    const bool notStopped = InBatches(link, values.size(), [&](std::size_t first, std::size_t count) {
        WriteEepromBytes(link, {values.data() + first, count}, {echoed.get() + first, count});
    });
    if (!notStopped) return false;
    bool allEchoed = true;
    for (std::size_t i = 0; i < values.size(); ++i)
        if (!echoed[i]) {
            ShowError(link->Reporter, ByteAddressText("Communication error", values[i].Address));
            allEchoed = false;
        }
    return allEchoed || !link->EveryEchoCounts;
}

// Reads every byte at `addresses` in one batch.
std::vector<TByteRead> ReadBytes(const TProgrammerLink* link, const std::vector<std::uint32_t>& addresses)
{
    std::vector<TByteRead> read(addresses.size());
    InBatches(link, addresses.size(), [&](std::size_t first, std::size_t count) {
        ReadEepromBytes(link, {addresses.data() + first, count}, {read.data() + first, count});
    });
    return read;
}

} // namespace

void TEepromDifferences::Add(const std::string& text)
{
    if (++count_ <= kShown) ShowError(reporter_, text);
}

void TEepromDifferences::End()
{
    if (count_ <= kShown) return;
    const int hidden = count_ - kShown;
    ShowError(reporter_, "... and " + std::to_string(hidden) + " more byte" + (hidden == 1 ? " " : "s ") + rest_);
}

bool ProgramEepromImage(const TProgrammerLink* link, const std::uint8_t* image, std::size_t length)
{
    TEepromBytes bytes;
    if (!GatherBytes(link, image, length, bytes)) return false;
    if (!EnableProgramming(link)) return false;
    ShowStatus(link->Reporter, "Writing EEPROM, please wait...");
    const bool written = WriteBytewise(link, bytes);
    if (written) ShowStatus(link->Reporter, "EEPROM programming ok");
    return written;
}

bool VerifyEepromImage(const TProgrammerLink* link, const std::uint8_t* image, std::size_t length, bool* allGood)
{
    TEepromBytes bytes;
    if (!GatherBytes(link, image, length, bytes)) return false;
    ShowStatus(link->Reporter, "Verifying EEPROM...");
    std::vector<std::uint32_t> addresses;
    for (const auto& entry : bytes) addresses.push_back(entry.first);
    const std::vector<TByteRead> read = ReadBytes(link, addresses);
    if (StopWasRequested(link)) return false;
    bool same = true;
    std::size_t i = 0;
    TEepromDifferences differences(link->Reporter, "differ");
    for (const auto& [address, value] : bytes) {
        const TByteRead& inChip = read[i++];
        if (!inChip.Echoed) {
            ShowError(link->Reporter, ByteAddressText("Communications error", address));
            if (link->EveryEchoCounts) return false;
        }
        if (inChip.Value != value) {
            char text[96];
            std::snprintf(text, sizeof text, "EEPROM difference at byte 0x%04X: chip %02X, file %02X", unsigned{address},
                          unsigned{inChip.Value}, unsigned{value});
            differences.Add(text);
            same = false;
        }
    }
    differences.End();
    if (allGood) *allGood = same;
    ShowStatus(link->Reporter, same ? "EEPROM verify ok" : "EEPROM verify failed: there were differences");
    return true;
}

bool ReadEeprom(const TProgrammerLink* link, std::vector<std::uint8_t>& eeprom, const char* status)
{
    ShowStatus(link->Reporter, status);
    eeprom.assign(link->Chip->Eeprom.Size, 0xFF);
    std::vector<std::uint32_t> addresses(eeprom.size());
    for (std::uint32_t address = 0; address < addresses.size(); ++address) addresses[address] = address;
    const std::vector<TByteRead> read = ReadBytes(link, addresses);
    if (StopWasRequested(link)) return false;
    bool allRead = true;
    for (std::uint32_t address = 0; address < eeprom.size(); ++address) {
        eeprom[address] = read[address].Value;
        if (!read[address].Echoed) {
            ShowError(link->Reporter, ByteAddressText("Communications error", address));
            allRead = false;
        }
    }
    if (allRead) ShowStatus(link->Reporter, "EEPROM read ok");
    return allRead;
}

bool NamedEepromBytes(const TProgrammerLink* link, const std::uint8_t* image, std::size_t length,
                      std::vector<bool>& named)
{
    TEepromBytes bytes;
    if (!GatherBytes(link, image, length, bytes)) return false;
    named.assign(link->Chip->Eeprom.Size, false);
    for (const auto& [address, value] : bytes) named[address] = true;
    return true;
}
