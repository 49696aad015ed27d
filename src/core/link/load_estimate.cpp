#include "load_estimate.h"

#include "hex_records.h"
#include "hold_measure.h"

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

std::uint64_t LevelsNs(std::uint64_t instructions, std::uint32_t phaseNs)
{
    return instructions * kLevelsPerInstruction * phaseNs;
}

} // namespace

std::uint64_t ProgramWaitsNs(const std::vector<std::uint8_t>& image, std::uint32_t phaseNs, const TAvrChip* chip)
{
    const TImageWords named = WordsOf(image);
    if (chip && !chip->Paged()) {
        // Programming Enable ahead of each record, two writes a word.
        return LevelsNs(named.records + 2 * named.recordWords, phaseNs)
               + 2 * named.recordWords * PauseNs(chip->Flash.WriteWaitUs);
    }
    std::uint64_t instructions = 2 * named.words.size();
    std::uint64_t pausesNs = 0;
    if (chip) {
        std::set<std::uint32_t> pages;
        for (const std::uint32_t word : named.words) pages.insert(word / chip->PageWords());
        // Programming Enable and the page write, for each page.
        instructions += 2 * pages.size();
        pausesNs = pages.size() * PauseNs(chip->Flash.WriteWaitUs);
    }
    return LevelsNs(instructions, phaseNs) + pausesNs;
}

std::uint64_t VerifyWaitsNs(const std::vector<std::uint8_t>& image, std::uint32_t phaseNs, const TAvrChip* chip)
{
    static_cast<void>(chip); // every chip reads a word as two bytes
    return LevelsNs(2 * WordsOf(image).recordWords, phaseNs);
}

std::uint64_t LoadWaitsNs(const std::vector<std::uint8_t>& image, std::uint32_t phaseNs, const TAvrChip* chip)
{
    return ProgramWaitsNs(image, phaseNs, chip) + VerifyWaitsNs(image, phaseNs, chip);
}

std::uint64_t FlashReadWaitsNs(std::uint32_t words, std::uint32_t phaseNs, const TAvrChip* chip)
{
    std::uint64_t instructions = 2 * std::uint64_t{words};
    if (chip && chip->FlashWords() > kWordsPerBlock) instructions += (words + kWordsPerBlock - 1) / kWordsPerBlock;
    return LevelsNs(instructions, phaseNs);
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

std::uint64_t EepromWriteWaitsNs(const std::vector<std::uint8_t>& image, std::uint32_t phaseNs, const TAvrChip& chip)
{
    const std::uint64_t bytes = EepromImageBytes(image);
    // Programming Enable, then one write and its pause for each byte.
    return LevelsNs(1 + bytes, phaseNs) + bytes * PauseNs(chip.Eeprom.WriteWaitUs);
}

std::uint64_t EepromReadWaitsNs(std::uint64_t bytes, std::uint32_t phaseNs) { return LevelsNs(bytes, phaseNs); }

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
