// The two passes over an Intel HEX image: writing its data into the chip,
// then reading every named byte back.

#include "communic_passes.h"

#include "avr_chips.h"
#include "hex_records.h"

#include <cstdio>
#include <cstdint>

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
// bad record, or when `onData` gives up.
template <typename OnData>
bool WalkRecords(const TProgrammerLink* link, const std::uint8_t* image, std::size_t length, OnData onData)
{
    THexRecordReader reader(image, length);
    THexRecord record;
    while (reader.HasRecord()) {
        ShowProgress(link->Reporter, ProgressAt(reader.Offset(), length));
        const THexError error = reader.Read(record);
        if (error != THexError::None)
            return ReportLineError(link->Reporter, HexErrorText(error), reader.RecordNumber());
        if (record.type == kHexData && !onData(record, reader.RecordNumber())) return false;
    }
    return true;
}

// Where a page chip's page buffer stands: the page its loaded words belong
// to, written when a word of another page comes, or at the end of the pass.
class TPageBuffer {
public:
    explicit TPageBuffer(const TProgrammerLink* link) : link_(link) {}

    bool Load(const THexWord& word, std::uint32_t number)
    {
        const std::uint32_t page = word.address / link_->Chip->PageWords;
        if (loadedPage_ != kNoPage && loadedPage_ != page) WritePage();
        loadedPage_ = page;
        loadedBy_ = number;
        return LoadProgramPageWord(link_, word.address, word.value);
    }

    void WriteLoadedPage()
    {
        if (loadedPage_ != kNoPage) WritePage();
    }

private:
    static constexpr std::uint32_t kNoPage = UINT32_MAX;

    // A failed echo is reported with the last record that loaded the page.
    void WritePage()
    {
        const auto firstWord = static_cast<std::uint16_t>(loadedPage_ * link_->Chip->PageWords);
        loadedPage_ = kNoPage;
        if (!WriteProgramPage(link_, firstWord)) ReportLineError(link_->Reporter, "Communication error", loadedBy_);
    }

    const TProgrammerLink* link_;
    std::uint32_t loadedPage_ = kNoPage;
    std::uint32_t loadedBy_ = 0;
};

// Programming Enable ahead of every data record, as the chip may have
// dropped out of programming mode in between.
bool WriteRecord(const TProgrammerLink* link, TPageBuffer& pages, const THexRecord& record, std::uint32_t number)
{
    if (!EnableProgramming(link)) return false; // it has reported already
    ShowStatus(link->Reporter, "Writing, please wait...");
    THexWord words[kHexMaxWords];
    const std::size_t count = SplitIntoWords(record, words);
    for (std::size_t i = 0; i < count; ++i) {
        if (StopWasRequested(link)) return false;
        const bool written = link->Chip && link->Chip->Paged()
                                 ? pages.Load(words[i], number)
                                 : WriteProgramWord(link, words[i].address, words[i].value);
        // A failed echo does not stop the pass: verification reads every word back.
        if (!written) ReportLineError(link->Reporter, "Communication error", number);
    }
    return true;
}

std::string DifferenceText(const THexWord& word, std::uint16_t inChip)
{
    char text[96];
    std::snprintf(text, sizeof text, "Difference at word address %x: In chip: %x, should be: %x",
                  unsigned{word.address}, unsigned{inChip}, unsigned{word.value});
    return text;
}

// Returns false when a byte the record names differs in the chip.
bool VerifyRecord(const TProgrammerLink* link, const THexRecord& record, std::uint32_t number)
{
    bool same = true;
    THexWord words[kHexMaxWords];
    const std::size_t count = SplitIntoWords(record, words);
    for (std::size_t i = 0; i < count && !StopWasRequested(link); ++i) {
        std::uint16_t inChip = 0;
        // A failed read still leaves what it gathered; compare that.
        if (!ReadProgramWord(link, words[i].address, inChip))
            ReportLineError(link->Reporter, "Communications error", number);
        if ((inChip ^ words[i].value) & words[i].namedMask) {
            ShowStatus(link->Reporter, DifferenceText(words[i], inChip));
            same = false;
        }
    }
    return same;
}

} // namespace

std::uint32_t FlashByteEnd(const TProgrammerLink* link)
{
    return link->Chip ? link->Chip->FlashWords * 2 : kFlashByteLimit;
}

bool ProgramHexImage(const TProgrammerLink* link, const std::uint8_t* image, std::size_t length)
{
    // A bad record anywhere, or data beyond the known chip's flash, keeps
    // the chip as the erase left it.
    const THexCheck check = CheckHexImage(image, length, FlashByteEnd(link));
    if (!check.Ok()) return ReportLineError(link->Reporter, HexErrorText(check.error), check.recordNumber);

    TPageBuffer pages(link);
    const bool walked = WalkRecords(link, image, length, [link, &pages](const THexRecord& record, std::uint32_t number) {
        return WriteRecord(link, pages, record, number);
    });
    if (!walked) return false;
    pages.WriteLoadedPage();
    ShowStatus(link->Reporter, "Programming ok");
    return true;
}

bool VerifyHexImage(const TProgrammerLink* link, const std::uint8_t* image, std::size_t length, bool* allGood)
{
    ShowStatus(link->Reporter, "Verifying...");
    bool same = true;
    const bool walked = WalkRecords(link, image, length, [link, &same](const THexRecord& record, std::uint32_t number) {
        if (!VerifyRecord(link, record, number)) same = false;
        return !StopWasRequested(link);
    });
    if (allGood) *allGood = same;
    if (!walked) return false;
    ShowStatus(link->Reporter, same ? "Verify ok, programming successfull!" : "There were differences, programming failed");
    return true;
}
