// Feeds arbitrary bytes to the Intel HEX reader and to both passes over a
// simulated board, and checks that they agree with one another.

#include "board_fixture.h"
#include "communic_passes.h"
#include "hex_records.h"

#include <cstdint>
#include <cstdlib>
#include <map>
#include <vector>

namespace {

// Fails loudly, so the fuzzer keeps the input.
void Require(bool condition)
{
    if (!condition) std::abort();
}

struct Walk {
    THexError error = THexError::None;
    std::uint32_t recordNumber = 0;
    std::map<std::uint32_t, std::vector<std::uint8_t>> named; // every byte given, in order
};

// Reads the records the way the passes do, collecting the bytes.
Walk WalkImage(const std::uint8_t* image, std::size_t length)
{
    Walk walk;
    THexRecordReader reader(image, length);
    THexRecord record;
    while (reader.HasRecord()) {
        const std::size_t before = reader.Offset();
        walk.error = reader.Read(record);
        if (walk.error != THexError::None) break;
        Require(reader.Offset() > before && reader.Offset() <= length);
        if (record.type != kHexData) continue;
        for (std::size_t i = 0; i < record.count; ++i) {
            const std::uint32_t address = record.firstByte + static_cast<std::uint32_t>(i);
            Require(address < kFlashByteLimit);
            walk.named[address].push_back(record.data[i]);
        }
        THexWord words[kHexMaxWords];
        const std::size_t count = SplitIntoWords(record, words);
        Require(count <= kHexMaxWords);
        for (std::size_t i = 0; i < count; ++i) Require(words[i].namedMask != 0);
    }
    walk.recordNumber = reader.RecordNumber();
    return walk;
}

// What a byte programmed again and again holds: writes only clear bits.
std::uint8_t Programmed(const std::vector<std::uint8_t>& writes)
{
    std::uint8_t value = 0xFF;
    for (std::uint8_t write : writes) value &= write;
    return value;
}

// Programs and verifies on a full-size board; the flash must hold exactly
// the bytes named, and the verdict must say whether every record agrees.
void RunPasses(const std::uint8_t* image, std::size_t length, const Walk& walk)
{
    BoardFixture f(kFlashByteLimit / 2);
    Require(ProgramHexImage(&f.link, image, length));
    Require(f.reporter.LastStatus() == "Programming ok");
    Require(f.board.Violations().empty());

    std::vector<std::uint8_t> expected(f.board.Flash().size(), 0xFF);
    bool consistent = true;
    for (const auto& [address, writes] : walk.named) {
        expected[address] = Programmed(writes);
        for (std::uint8_t write : writes) consistent = consistent && write == expected[address];
    }
    Require(f.board.Flash() == expected);

    Require(VerifyHexImage(&f.link, image, length));
    Require(f.reporter.LastStatus()
            == (consistent ? "Verify ok, programming successfull!" : "There were differences, programming failed"));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const THexCheck check = CheckHexImage(data, size);
    const Walk walk = WalkImage(data, size);
    Require(check.error == walk.error);
    Require(check.Ok() ? check.recordNumber == 0 : check.recordNumber == walk.recordNumber);

    if (!check.Ok()) {
        BoardFixture f;
        Require(!ProgramHexImage(&f.link, data, size));
        Require(f.board.Instructions().empty());
        return 0;
    }
    RunPasses(data, size, walk);
    return 0;
}
