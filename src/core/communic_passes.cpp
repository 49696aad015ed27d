// The two passes over an Intel HEX image: writing its data into the chip,
// then reading every named byte back.

#include "communic.h"
#include "hex_records.h"

#include <cstdio>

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
bool WalkRecords(const std::uint8_t* image, std::size_t length, OnData onData)
{
    THexRecordReader reader(image, length);
    THexRecord record;
    while (reader.HasRecord()) {
        ShowProgress(ProgressAt(reader.Offset(), length));
        const THexError error = reader.Read(record);
        if (error != THexError::None) return ReportLineError(HexErrorText(error), reader.RecordNumber());
        if (record.type == kHexData && !onData(record, reader.RecordNumber())) return false;
    }
    return true;
}

// Programming Enable ahead of every data record, as the chip may have
// dropped out of programming mode in between.
bool WriteRecord(const TProgrammerLink* link, const THexRecord& record, std::uint32_t number)
{
    if (!EnableProgramming(link)) return false; // it has reported already
    ShowStatus("Writing, please wait...");
    THexWord words[kHexMaxWords];
    const std::size_t count = SplitIntoWords(record, words);
    for (std::size_t i = 0; i < count; ++i) {
        // A failed echo does not stop the pass: verification reads every word back.
        if (!WriteProgramWord(link, words[i].address, words[i].value))
            ReportLineError("Communication error", number);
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
    for (std::size_t i = 0; i < count; ++i) {
        std::uint16_t inChip = 0;
        // A failed read still leaves what it gathered; compare that.
        if (!ReadProgramWord(link, words[i].address, inChip))
            ReportLineError("Communications error", number);
        if ((inChip ^ words[i].value) & words[i].namedMask) {
            ShowStatus(DifferenceText(words[i], inChip));
            same = false;
        }
    }
    return same;
}

} // namespace

bool ProgramHexImage(const TProgrammerLink* link, const std::uint8_t* image, std::size_t length)
{
    // A bad record anywhere keeps the chip as the erase left it.
    const THexCheck check = CheckHexImage(image, length);
    if (!check.Ok()) return ReportLineError(HexErrorText(check.error), check.recordNumber);

    const bool walked = WalkRecords(image, length, [link](const THexRecord& record, std::uint32_t number) {
        return WriteRecord(link, record, number);
    });
    if (!walked) return false;
    ShowStatus("Programming ok");
    return true;
}

bool VerifyHexImage(const TProgrammerLink* link, const std::uint8_t* image, std::size_t length)
{
    ShowStatus("Verifying...");
    bool allGood = true;
    const bool walked = WalkRecords(image, length, [link, &allGood](const THexRecord& record, std::uint32_t number) {
        if (!VerifyRecord(link, record, number)) allGood = false;
        return true;
    });
    if (!walked) return false;
    ShowStatus(allGood ? "Verify ok, programming successfull!" : "There were differences, programming failed");
    return true;
}
