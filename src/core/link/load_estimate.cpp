#include "load_estimate.h"

#include "communic.h"
#include "eeprom_passes.h"
#include "hex_records.h"
#include "hold_measure.h"
#include "instruction_driver.h"

#include <algorithm>
#include <map>
#include <set>

namespace {

// A pause is slept in whole milliseconds, never shorter than the chip needs.
std::uint64_t PauseNs(std::uint32_t us) { return (std::uint64_t{us} + 999) / 1000 * 1000000; }

// A chip past 64 Ki words selects its block with one more instruction.
constexpr std::uint32_t kWordsPerBlock = 0x10000;

// What the records of an image name, as the flash passes walk them: the
// passes go record by record, so a word that two records share is written
// (byte by byte) and read back once for each; a page chip loads each word
// into its page buffer once.
struct TImageWords {
    std::uint64_t records = 0;
    std::uint64_t recordWords = 0;
    std::set<std::uint32_t> words;
};

TImageWords WordsOf(const std::vector<std::uint8_t>& image)
{
    TImageWords named;
    THexRecordReader reader(image.data(), image.size());
    THexRecord record;
    while (reader.HasRecord() && reader.Read(record) == THexError::None) {
        if (record.type != kHexData || record.count == 0) continue;
        ++named.records;
        THexWord split[kHexMaxWords];
        const std::size_t count = SplitIntoWords(record, split);
        named.recordWords += count;
        for (std::size_t i = 0; i < count; ++i) named.words.insert(split[i].address);
    }
    return named;
}

// What a pass asks of the link: its instructions, in how many batches
// (each at least one transfer of an adapter clocked from a buffer), and the
// chip's pauses, by their length in microseconds.
struct TLinkWork {
    std::uint64_t instructions = 0;
    std::uint64_t batches = 0;
    std::map<std::uint32_t, std::uint64_t> pausesUs;

    void Pause(std::uint32_t us, std::uint64_t count)
    {
        if (us != 0 && count != 0) pausesUs[us] += count;
    }
};

// A pause the driver clocks out as bytes that change nothing, within one
// transfer, or sleeps (in whole milliseconds) between two streams.
std::uint64_t StreamWorkNs(const TLinkWork& work, const TLinkPace& pace)
{
    std::uint64_t bytes = work.instructions * pace.InstructionBytes;
    std::uint64_t transfers = work.batches;
    std::uint64_t sleptNs = 0;
    for (const auto& [us, count] : work.pausesUs) {
        const std::uint64_t pauseBytes = (std::uint64_t{us} * 1000 + pace.ByteNs - 1) / pace.ByteNs;
        if (pauseBytes <= pace.TransferBytes) {
            bytes += count * pauseBytes;
        } else {
            sleptNs += count * PauseNs(us);
            transfers += count;
        }
    }
    transfers += bytes / std::max<std::uint64_t>(pace.TransferBytes, 1);
    // A transfer of one byte takes the delay; each byte after it, its tick.
    const std::uint64_t byteTicks = bytes > transfers ? bytes - transfers : 0;
    return byteTicks * pace.ByteNs + sleptNs + transfers * pace.TransferDelayNs;
}

std::uint64_t WorkNs(const TLinkWork& work, const TLinkPace& pace)
{
    if (pace.ByteNs != 0) return StreamWorkNs(work, pace);
    std::uint64_t ns = work.instructions * pace.InstructionNs;
    for (const auto& [us, count] : work.pausesUs) ns += count * PauseNs(us);
    return ns;
}

TLinkWork ProgramWork(const std::vector<std::uint8_t>& image, const TAvrChip* chip)
{
    const TImageWords named = WordsOf(image);
    TLinkWork work;
    if (chip && !chip->Paged()) {
        // Programming Enable ahead of each record, two writes a word.
        work.instructions = named.records + 2 * named.recordWords;
        work.batches = 2 * named.records;
        work.Pause(chip->Flash.WriteWaitUs, 2 * named.recordWords);
        return work;
    }
    work.instructions = 2 * named.words.size();
    if (chip) {
        std::set<std::uint32_t> pages;
        for (const std::uint32_t word : named.words) pages.insert(word / chip->PageWords());
        // Programming Enable, the loads and the page write, for each page.
        work.instructions += 2 * pages.size();
        work.batches = 3 * pages.size();
        work.Pause(chip->Flash.WriteWaitUs, pages.size());
    }
    return work;
}

std::uint64_t BatchesOf(std::uint64_t count, std::uint64_t perBatch) { return (count + perBatch - 1) / perBatch; }

// Batches count only on an adapter clocked from a buffer, where the
// records are read back a batch of words at a time.
TLinkWork VerifyWork(const std::vector<std::uint8_t>& image)
{
    const TImageWords named = WordsOf(image);
    return {2 * named.recordWords, BatchesOf(named.recordWords, kFlashWordsPerReadBatch), {}};
}

} // namespace

TLinkPace ModemLinePace(std::uint32_t phaseNs, std::uint64_t lineCallNs)
{
    constexpr std::uint64_t kCallsPerInstruction = 4 * (1 + 8 * 4);
    TLinkPace pace;
    pace.InstructionNs = std::uint64_t{kModemLineLevelsPerInstruction} * phaseNs + kCallsPerInstruction * lineCallNs;
    return pace;
}

TLinkPace LinkPace(const TProgrammerLink& link) { return DriverFor(&link).Pace(&link); }

std::uint64_t ProgramWaitsNs(const std::vector<std::uint8_t>& image, const TLinkPace& pace, const TAvrChip* chip)
{
    return WorkNs(ProgramWork(image, chip), pace);
}

std::uint64_t VerifyWaitsNs(const std::vector<std::uint8_t>& image, const TLinkPace& pace, const TAvrChip* chip)
{
    static_cast<void>(chip); // every chip reads a word as two bytes
    return WorkNs(VerifyWork(image), pace);
}

std::uint64_t LoadWaitsNs(const std::vector<std::uint8_t>& image, const TLinkPace& pace, const TAvrChip* chip)
{
    return ProgramWaitsNs(image, pace, chip) + VerifyWaitsNs(image, pace, chip);
}

std::uint64_t FlashReadWaitsNs(std::uint32_t words, const TLinkPace& pace, const TAvrChip* chip)
{
    TLinkWork work;
    work.instructions = 2 * std::uint64_t{words};
    if (chip && chip->FlashWords() > kWordsPerBlock) work.instructions += (words + kWordsPerBlock - 1) / kWordsPerBlock;
    work.batches = BatchesOf(words, kFlashWordsPerReadBatch);
    return WorkNs(work, pace);
}

std::uint64_t EepromImageBytes(const std::vector<std::uint8_t>& image)
{
    std::set<std::uint32_t> named;
    THexRecordReader reader(image.data(), image.size());
    THexRecord record;
    while (reader.HasRecord() && reader.Read(record) == THexError::None)
        if (record.type == kHexData)
            for (std::size_t i = 0; i < record.count; ++i) named.insert(record.firstByte + static_cast<std::uint32_t>(i));
    return named.size();
}

std::uint64_t EepromWriteWaitsNs(const std::vector<std::uint8_t>& image, const TLinkPace& pace, const TAvrChip& chip)
{
    const std::uint64_t bytes = EepromImageBytes(image);
    // Programming Enable, then one write and its pause for each byte.
    TLinkWork work{1 + bytes, 1 + BatchesOf(bytes, kEepromBytesPerBatch), {}};
    work.Pause(chip.Eeprom.WriteWaitUs, bytes);
    return WorkNs(work, pace);
}

std::uint64_t EepromReadWaitsNs(std::uint64_t bytes, const TLinkPace& pace)
{
    return WorkNs({bytes, BatchesOf(bytes, kEepromBytesPerBatch), {}}, pace);
}

std::string DurationText(std::uint64_t ns)
{
    const std::uint64_t seconds = (ns + 500000000) / 1000000000;
    if (seconds < 90) return "about " + std::to_string(seconds) + " s";
    const std::uint64_t minutes = (seconds + 30) / 60;
    if (minutes < 60) return "about " + std::to_string(minutes) + " min";
    const std::uint64_t rest = minutes % 60;
    return "about " + std::to_string(minutes / 60) + " h" + (rest ? " " + std::to_string(rest) + " min" : "");
}

std::string ClockText(std::uint64_t ns)
{
    const std::uint64_t seconds = ns / 1000000000;
    const auto twoDigits = [](std::uint64_t value) { return (value < 10 ? "0" : "") + std::to_string(value); };
    if (seconds < 3600) return std::to_string(seconds / 60) + ":" + twoDigits(seconds % 60);
    return std::to_string(seconds / 3600) + ":" + twoDigits(seconds / 60 % 60) + ":" + twoDigits(seconds % 60);
}

std::string LongLoadText(std::uint64_t waitsNs, std::uint32_t phaseNs)
{
    if (waitsNs <= kLongLoadNs) return {};
    return "Writing and verifying this file takes " + DurationText(waitsNs) + " at a hold of " + HoldText(phaseNs)
           + " per level; --hold-us auto measures the shortest hold this board allows and writes at a safe multiple of it.";
}

std::string PassTimeText(const std::string& what, std::uint64_t waitsNs, std::uint32_t phaseNs)
{
    if (waitsNs < kPassWorthTimingNs) return {};
    return what + " takes " + DurationText(waitsNs) + " at a hold of " + HoldText(phaseNs) + " per level.";
}
