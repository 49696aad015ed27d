// The two passes over an Intel HEX image: writing its data into the chip,
// then reading every named byte back.

#include "communic_passes.h"

#include "avr_chips.h"
#include "flash_pages.h"
#include "hex_records.h"

#include <cstdio>
#include <cstdint>
#include <vector>

namespace {

// How far into the image a record starts, as the bar shows it: 100 minus
// the share still ahead, truncated. 64 bits keep "remaining * 100" whole
// for images past 21 MB.
int ProgressAt(std::size_t offset, std::size_t length)
{
    const std::uint64_t remaining = length - offset;
    return static_cast<int>(100 - remaining * 100 / length);
}

// Walks the records, moving the bar at the start of each, and hands every
// data record with its number to `onData`. Returns false after reporting a
// bad record (`beforeBadRecord` called first), or when `onData` gives up.
template <typename OnData, typename BeforeBadRecord>
bool WalkRecords(const TProgrammerLink* link, const std::uint8_t* image, std::size_t length, OnData onData,
                 BeforeBadRecord beforeBadRecord)
{
    THexRecordReader reader(image, length, FlashByteEnd(link));
    THexRecord record;
    while (reader.HasRecord()) {
        ShowProgress(link->Reporter, ProgressAt(reader.Offset(), length));
        const THexError error = reader.Read(record);
        if (error != THexError::None) {
            beforeBadRecord();
            return ReportLineError(link->Reporter, HexErrorText(error), reader.RecordNumber());
        }
        if (record.type == kHexData && !onData(record, reader.RecordNumber())) return false;
    }
    return true;
}

// Programming Enable ahead of every data record, as the chip may have
// dropped out of programming mode in between. A byte-wise chip stores each
// byte as it comes; the record's words go out as one batch.
bool WriteRecord(const TProgrammerLink* link, const THexRecord& record, std::uint32_t number)
{
    if (!EnableProgramming(link)) return false; // it has reported already
    ShowStatus(link->Reporter, "Writing, please wait...");
    THexWord split[kHexMaxWords];
    const std::size_t count = SplitIntoWords(record, split);
    TWordValue words[kHexMaxWords];
    for (std::size_t i = 0; i < count; ++i) words[i] = {split[i].address, split[i].value};
    bool echoed[kHexMaxWords] = {};
    WriteProgramWords(link, {words, count}, {echoed, count});
    if (StopWasRequested(link)) return false;
    // At the default hold a failed echo does not stop the pass: the
    // verification reads every word back.
    bool allEchoed = true;
    for (std::size_t i = 0; i < count; ++i)
        if (!echoed[i]) {
            ReportLineError(link->Reporter, "Communication error", number);
            allEchoed = false;
        }
    return allEchoed || !link->EveryEchoCounts;
}

// One page through the page buffer: Programming Enable, each named word
// loaded once, then Write Program Memory Page, in one batch at the default
// hold. A failed echo is reported with the last record that named a byte
// of the page.
bool WritePage(const TProgrammerLink* link, std::uint32_t pageNumber, const TFlashPages::Page& page)
{
    if (!EnableProgramming(link)) return false;
    ShowStatus(link->Reporter, "Writing, please wait...");
    const std::uint32_t firstWord = pageNumber * static_cast<std::uint32_t>(page.words.size());
    std::vector<TWordValue> words;
    for (std::size_t offset = 0; offset < page.words.size(); ++offset)
        if (page.words[offset].namedMask != 0)
            words.push_back({static_cast<std::uint32_t>(firstWord + offset), page.words[offset].value});
    // Where every echo counts, a word misheard into the buffer must not be
    // written at all: the loads go out first, the page write only after
    // each was echoed.
    const bool echoed = link->EveryEchoCounts
                            ? LoadProgramPageWords(link, words) && !StopWasRequested(link)
                                  && WriteProgramPage(link, firstWord)
                            : LoadAndWriteProgramPage(link, words, firstWord);
    if (StopWasRequested(link)) return false;
    if (echoed) return true;
    ReportLineError(link->Reporter, "Communication error", page.lastRecord);
    return !link->EveryEchoCounts;
}

// A page chip's pass: every page the image names is gathered first, then
// written once, in address order.
bool WritePages(const TProgrammerLink* link, const std::uint8_t* image, std::size_t length)
{
    TFlashPages pages(link->Chip->PageWords());
    THexRecordReader reader(image, length, FlashByteEnd(link));
    THexRecord record;
    while (reader.HasRecord()) {
        // The image was checked whole before: no record fails here.
        if (reader.Read(record) != THexError::None) return false;
        if (record.type == kHexData) pages.Add(record, reader.RecordNumber());
    }
    const std::size_t count = pages.Pages().size();
    std::size_t done = 0;
    for (const auto& [number, page] : pages.Pages()) {
        ShowProgress(link->Reporter, static_cast<int>(std::uint64_t{done++} * 100 / count));
        if (!WritePage(link, number, page)) return false;
    }
    return true;
}

// What the verification found so far.
struct TVerifyTally {
    bool same = true;
    // A read not echoed where every echo counts: the pass ends there.
    bool echoFailed = false;
};

// Records read back together: on the modem lines one record at a time, as
// the pass always went; on an adapter clocked from a buffer, which pays a
// USB transfer for each batch, records until they hold a page of the
// larger chips. The instructions and their order are the same either way.
class TVerifyBatch {
public:
    explicit TVerifyBatch(const TProgrammerLink* link)
        : link_(link), wordsPerBatch_(link->Port->Stream() ? kFlashWordsPerReadBatch : 1)
    {
    }

    // Takes the record's words, and reads the batch once it is full.
    void Add(const THexRecord& record, std::uint32_t number, TVerifyTally& tally)
    {
        THexWord split[kHexMaxWords];
        const std::size_t count = SplitIntoWords(record, split);
        records_.push_back({number, words_.size(), count});
        words_.insert(words_.end(), split, split + count);
        if (words_.size() >= wordsPerBatch_) ReadAndCompare(tally);
    }

    // Compares each word the records name with the chip's, read in one
    // batch. A failed read still leaves what it gathered; that is
    // compared. Words cut short by a stop say nothing about the chip.
    void ReadAndCompare(TVerifyTally& tally)
    {
        std::vector<std::uint32_t> addresses;
        for (const THexWord& word : words_) addresses.push_back(word.address);
        std::vector<TWordRead> read(addresses.size());
        if (!addresses.empty()) ReadProgramWords(link_, addresses, read);
        const std::vector<TRecordWords> records = std::move(records_);
        records_.clear();
        const std::vector<THexWord> words = std::move(words_);
        words_.clear();
        if (StopWasRequested(link_)) return;
        for (const TRecordWords& record : records)
            for (std::size_t i = record.first; i < record.first + record.count; ++i)
                if (!Compare(words[i], read[i], record.number, tally)) return;
    }

private:
    struct TRecordWords {
        std::uint32_t number;
        std::size_t first;
        std::size_t count;
    };

    // False once an echo failed where every echo counts: the pass ends.
    bool Compare(const THexWord& word, const TWordRead& read, std::uint32_t number, TVerifyTally& tally) const
    {
        if (!read.Echoed) {
            ReportLineError(link_->Reporter, "Communications error", number);
            if (link_->EveryEchoCounts) {
                tally.echoFailed = true;
                return false;
            }
        }
        if ((read.Value ^ word.value) & word.namedMask) {
            ShowDifference(link_->Reporter, word.address, read.Value, word.value, word.namedMask);
            tally.same = false;
        }
        return true;
    }

    const TProgrammerLink* link_;
    std::size_t wordsPerBatch_;
    std::vector<TRecordWords> records_;
    std::vector<THexWord> words_;
};

} // namespace

std::uint32_t FlashByteEnd(const TProgrammerLink* link)
{
    return link->Chip ? link->Chip->FlashWords() * 2 : kFlashByteLimit;
}

bool ProgramHexImage(const TProgrammerLink* link, const std::uint8_t* image, std::size_t length)
{
    // A bad record anywhere, or data beyond the known chip's flash, keeps
    // the chip as the erase left it.
    const THexCheck check = CheckHexImage(image, length, FlashByteEnd(link));
    if (!check.Ok()) return ReportLineError(link->Reporter, HexErrorText(check.error), check.recordNumber);

    const bool written = link->Chip && link->Chip->Paged()
                             ? WritePages(link, image, length)
                             : WalkRecords(
                                   link, image, length,
                                   [link](const THexRecord& record, std::uint32_t number) {
                                       return WriteRecord(link, record, number);
                                   },
                                   [] {});
    if (!written) return false;
    ShowStatus(link->Reporter, "Programming ok");
    return true;
}

bool VerifyHexImage(const TProgrammerLink* link, const std::uint8_t* image, std::size_t length, bool* allGood,
                    TVerifyAfter after)
{
    ShowStatus(link->Reporter, "Verifying...");
    TVerifyTally tally;
    TVerifyBatch batch(link);
    const auto goOn = [link, &tally] { return !StopWasRequested(link) && !tally.echoFailed; };
    bool walked = WalkRecords(
        link, image, length,
        [&](const THexRecord& record, std::uint32_t number) {
            batch.Add(record, number, tally);
            return goOn();
        },
        [&] { batch.ReadAndCompare(tally); });
    if (walked) {
        batch.ReadAndCompare(tally); // the records the last batch still holds
        walked = goOn();
    }
    const bool same = tally.same && !tally.echoFailed;
    if (allGood) *allGood = same;
    if (!walked) return false;
    ShowStatus(link->Reporter, VerifyVerdictText(same, after));
    return true;
}

const char* VerifyVerdictText(bool same, TVerifyAfter after)
{
    const bool programmed = after == TVerifyAfter::Programming;
    if (same) return programmed ? "Verify ok, programming successfull!" : "Verify ok";
    return programmed ? "There were differences, programming failed" : "Verify failed: there were differences";
}
