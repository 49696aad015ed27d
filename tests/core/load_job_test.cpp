// The Load job on the simulated board: the chip found by its signature and
// programmed byte by byte or page by page, every chip that fits the board,
// the ways a job ends, the hold time and the erase waited out.

#include "answering_front_end.h"
#include "board_as_port.h"
#include "hex_decode.h"
#include "hex_record_text.h"
#include "job_images.h"
#include "load_job.h"
#include "job_clock.h"
#include "scratch_files.h"
#include "sim/simulated_board.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <stdexcept>

namespace {

using Bytes4 = std::array<std::uint8_t, 4>;

const std::string kFixtures = TARNWICK_FIXTURES_DIR;
const std::string kVerifyOk = "Verify ok, programming successfull!";

// One job on `board` as COM1, every prompt answered OK.
struct JobRun {
    explicit JobRun(SimulatedBoard& board) : com1(board) {}

    TJobResult Load(const std::string& text)
    {
        const std::vector<std::uint8_t> image(text.begin(), text.end());
        return TLoadJob(settings, frontEnd, delay).LoadImage("COM1", image, "test.hex");
    }

    JobClock clock;
    BoardAsPort com1;
    TLoadSettings settings;
    AnsweringFrontEnd frontEnd;
    TDelayLoop delay;
};

std::string Fixture(const std::string& name) { return hextest::ReadFile(kFixtures + "/" + name); }

std::vector<Bytes4> Received(const SimulatedBoard& board)
{
    std::vector<Bytes4> received;
    for (const auto& instruction : board.Instructions()) received.push_back(instruction.bytes);
    return received;
}

// Each byte of the page buffer is loaded at most once, and each page is
// written after one Programming Enable of its own.
void ExpectEachPageLoadedOnce(const SimulatedBoard& board, std::size_t pageWords)
{
    std::set<std::pair<std::uint8_t, std::uint16_t>> loaded; // (instruction, word address)
    std::size_t enables = 0;
    std::size_t pageWrites = 0;
    for (const Bytes4& bytes : Received(board)) {
        const auto address = static_cast<std::uint16_t>(bytes[1] << 8 | bytes[2]);
        if (bytes[0] == 0xAC && bytes[1] == 0x53) ++enables;
        if (bytes[0] == 0x4C) ++pageWrites;
        if (bytes[0] == 0x40 || bytes[0] == 0x48) {
            EXPECT_TRUE(loaded.insert({bytes[0], static_cast<std::uint16_t>(address % pageWords)}).second)
                << "loaded again: " << std::hex << int{bytes[0]} << " at " << address;
        }
        if (bytes[0] == 0x4C) loaded.clear();
    }
    EXPECT_EQ(enables, 1 + pageWrites); // the first one before the erase
}


// An image of `bytes` bytes, 16 to a record, none of them 0xFF.
std::string ImageOf(std::size_t bytes)
{
    std::vector<std::pair<std::uint16_t, std::vector<std::uint8_t>>> records;
    for (std::size_t at = 0; at < bytes; at += 16)
        records.push_back({static_cast<std::uint16_t>(at), Counting(std::min<std::size_t>(16, bytes - at), at % 239)});
    return Records(records);
}

TEST(LoadJob, EveryChipOfTheBoardIsProgrammedExactlyWithoutAViolation)
{
    for (const SimulatedChip& chip : SimulatedChips()) {
        SCOPED_TRACE(chip.name);
        SimulatedBoard board(chip);
        JobRun run(board);
        // A signature that several chips share is programmed as the one named.
        if (SharesItsSignature(*FindChipByPart(chip.name))) run.settings.ExpectedChip = FindChipByPart(chip.name);
        // Larger than 2 KiB where the chip holds it: pages and records cross.
        const std::string image = chip.flashWords * 2 > 2600 ? ImageOf(2600) : Fixture("blink.hex");
        ASSERT_EQ(run.Load(image), TJobResult::Verified) << run.frontEnd.LastStatus();
        EXPECT_EQ(run.frontEnd.LastStatus(), kVerifyOk);
        ExpectFlashHolds(board, image);
        EXPECT_TRUE(board.Violations().empty()) << board.Violations().size() << " violations";
        ASSERT_EQ(run.frontEnd.chips.size(), 1u);
        EXPECT_EQ(run.frontEnd.chips[0].rfind(chip.name.substr(0, 10), 0), 0u) << run.frontEnd.chips[0];
        EXPECT_FALSE(board.IsConnected());
    }
}

// 1E 93 82 is the AT90USB82 and the ATA6285/6289, with pages of 64 and 32
// words: without a part named nothing is erased and all of them are named;
// named, the AT90USB82 is written through its own pages.
TEST(LoadJob, ASignatureThatSeveralChipsShareIsProgrammedOnlyAsTheChipNamed)
{
    const std::string image = ImageOf(2600);
    SimulatedBoard board(*FindSimulatedChip("usb82"));
    board.MutableFlash()[0] = 0x12;
    JobRun unnamed(board);
    EXPECT_EQ(unnamed.Load(image), TJobResult::UnknownChip);
    ASSERT_EQ(unnamed.frontEnd.warnings.size(), 1u);
    EXPECT_EQ(unnamed.frontEnd.warnings[0],
              "The signature 1E 93 82 is the AT90USB82, the ATA6285 or the ATA6289, which are programmed differently: "
              "name the chip (-p on the command line). Nothing was erased.");
    EXPECT_EQ(board.Flash()[0], 0x12);
    for (const Bytes4& bytes : Received(board)) EXPECT_NE(bytes, (Bytes4{0xAC, 0x80, 0x00, 0x00})) << "no erase";

    JobRun wrong(board);
    wrong.settings.ExpectedChip = FindChipByPart("usb162");
    EXPECT_EQ(wrong.Load(image), TJobResult::WrongChip);
    EXPECT_EQ(board.Flash()[0], 0x12);

    board.ClearHistory();
    JobRun named(board);
    named.settings.ExpectedChip = FindChipByPart("at90usb82");
    ASSERT_EQ(named.Load(image), TJobResult::Verified) << named.frontEnd.LastStatus();
    EXPECT_EQ(named.frontEnd.chips, std::vector<std::string>{"AT90USB82 (1E 93 82), 4096 words, pages of 64, as named: "
                                                             "the signature is the ATA6285's and the ATA6289's too"});
    ExpectFlashHolds(board, image);
    ExpectEachPageLoadedOnce(board, 64);
    EXPECT_TRUE(board.Violations().empty());
}

// The chip stops echoing part way through a flash read, on a byte-wise and
// on a page chip: the words from there on are reported, the read fails,
// and it never says "Read ok".
TEST(LoadJob, AFlashReadWhoseChipStopsEchoingPartWayFails)
{
    for (const char* name : {"90s2313", "mega328p"}) {
        SCOPED_TRACE(name);
        SimulatedBoard board(*FindSimulatedChip(name));
        // Programming Enable, the three signature bytes twice, then 150
        // words of two reads each.
        board.StopEchoingAfter(7 + 300);
        JobRun run(board);
        std::vector<std::uint8_t> flash;
        const TJobResult result = TLoadJob(run.settings, run.frontEnd, run.delay).Read("COM1", 0, flash, "out.hex");
        EXPECT_EQ(result, TJobResult::NoAnswer);
        const auto& statuses = run.frontEnd.statuses;
        EXPECT_EQ(std::find(statuses.begin(), statuses.end(), "Read ok"), statuses.end());
        EXPECT_NE(std::find(statuses.begin(), statuses.end(), "Communications error at word address 96"),
                  statuses.end());
        EXPECT_EQ(std::find(statuses.begin(), statuses.end(), "Communications error at word address 95"),
                  statuses.end());
        EXPECT_FALSE(board.IsConnected());
    }
}

TEST(LoadJob, TheAt90s2313HearsTodaysInstructionsWithTheSignatureReadBeforeTheErase)
{
    SimulatedBoard board;
    JobRun run(board);
    const std::string text = Fixture("blink.hex");
    ASSERT_EQ(run.Load(text), TJobResult::Verified);

    // The signature is read twice: it chooses how the chip is written.
    std::vector<Bytes4> expected = {{0xAC, 0x53, 0x00, 0x00}, {0x30, 0x00, 0x00, 0x00}, {0x30, 0x00, 0x01, 0x00},
                                    {0x30, 0x00, 0x02, 0x00}, {0x30, 0x00, 0x00, 0x00}, {0x30, 0x00, 0x01, 0x00},
                                    {0x30, 0x00, 0x02, 0x00}, {0xAC, 0x80, 0x00, 0x00}};
    std::vector<Bytes4> reads;
    // Each data record: Programming Enable, then each word high byte first.
    std::size_t start = 0;
    while ((start = text.find(':', start)) != std::string::npos) {
        const std::string record = text.substr(start + 1, text.find_first_of("\r\n", start) - start - 1);
        start += 1;
        auto byteAt = [&](std::size_t i) { return static_cast<std::uint8_t>(std::stoul(record.substr(2 * i, 2), nullptr, 16)); };
        if (byteAt(3) != 0x00) continue;
        expected.push_back({0xAC, 0x53, 0x00, 0x00});
        const unsigned word0 = ((byteAt(1) << 8) | byteAt(2)) / 2;
        for (unsigned w = 0; w < byteAt(0) / 2u; ++w) {
            const auto address = static_cast<std::uint16_t>(word0 + w);
            const std::uint8_t ah = address >> 8, al = address & 0xFF;
            expected.push_back({0x48, ah, al, byteAt(4 + 2 * w + 1)});
            expected.push_back({0x40, ah, al, byteAt(4 + 2 * w)});
            reads.push_back({0x28, ah, al, 0x00});
            reads.push_back({0x20, ah, al, 0x00});
        }
    }
    expected.insert(expected.end(), reads.begin(), reads.end());
    EXPECT_EQ(Received(board), expected);
    EXPECT_EQ(run.frontEnd.chips, std::vector<std::string>{"AT90S2313 (1E 91 01), 1024 words, byte-wise"});
}

TEST(LoadJob, APageChipTakesEveryShapeOfImageThroughItsPageBuffer)
{
    const struct {
        const char* name;
        std::string image;
    } cases[] = {
        {"an image that starts mid-page", Records({{0x0010, Counting(48, 1)}})},
        {"records out of order", Records({{0x0040, Counting(16, 1)}, {0x0000, Counting(16, 0x41)}})},
        {"a page visited twice", Records({{0x0000, Counting(8, 1)}, {0x0040, Counting(8, 9)}, {0x0008, Counting(8, 17)}})},
        {"a last page only partly filled", Records({{0x0000, Counting(32, 1)}, {0x0020, Counting(6, 0x70)}})},
        {"odd counts and odd addresses", Records({{0x0021, Counting(3, 0xA1)}, {0x0044, Counting(5, 0xB1)}})},
        {"a word whose file names only its high byte", Records({{0x0003, {0x5A}}, {0x007F, {0x3C}}})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SimulatedBoard board(*FindSimulatedChip("tiny2313"));
        JobRun run(board);
        ASSERT_EQ(run.Load(c.image), TJobResult::Verified) << run.frontEnd.LastStatus();
        ExpectFlashHolds(board, c.image);
        EXPECT_TRUE(board.Violations().empty()) << board.Violations().size() << " violations";
        ExpectEachPageLoadedOnce(board, 16);
    }
}

// Two records that each name one byte of the same word: the word goes into
// the page buffer once, with both bytes.
TEST(LoadJob, AWordSplitBetweenTwoRecordsIsLoadedWhole)
{
    const std::string image = Records({{0x0000, {0x11, 0x22, 0x33}}, {0x0003, {0x44, 0x55, 0x66}}});
    for (const char* chip : {"tiny2313", "tiny2313a", "tiny4313"}) {
        SCOPED_TRACE(chip);
        const SimulatedChip& simulated = *FindSimulatedChip(chip);
        SimulatedBoard board(simulated);
        JobRun run(board);
        ASSERT_EQ(run.Load(image), TJobResult::Verified) << run.frontEnd.LastStatus();
        ExpectFlashHolds(board, image);
        ExpectEachPageLoadedOnce(board, simulated.pageWords);
    }
}

TEST(LoadJob, AnUnknownAtmelChipIsNeverErased)
{
    SimulatedChip mystery = *FindSimulatedChip("tiny2313");
    mystery.shortName.clear();
    mystery.name = "mystery";
    mystery.signature = {0x1E, 0x95, 0xFF};
    SimulatedBoard board(mystery);
    std::fill(board.MutableFlash().begin(), board.MutableFlash().end(), 0x12);
    JobRun run(board);
    EXPECT_EQ(run.Load(Fixture("blink.hex")), TJobResult::UnknownChip);
    EXPECT_EQ(run.frontEnd.warnings,
              std::vector<std::string>{"Unknown chip with signature 1E 95 FF. Nothing was erased."});
    EXPECT_EQ(Received(board), (std::vector<Bytes4>{{0xAC, 0x53, 0x00, 0x00}, {0x30, 0x00, 0x00, 0x00},
                                                   {0x30, 0x00, 0x01, 0x00}, {0x30, 0x00, 0x02, 0x00},
                                                   {0x30, 0x00, 0x00, 0x00}, {0x30, 0x00, 0x01, 0x00},
                                                   {0x30, 0x00, 0x02, 0x00}}));
    EXPECT_TRUE(std::all_of(board.Flash().begin(), board.Flash().end(), [](std::uint8_t b) { return b == 0x12; }));
    EXPECT_EQ(run.frontEnd.prompts.size(), 2u); // no reload prompt
    EXPECT_FALSE(board.IsConnected());
}

TEST(LoadJob, ALockedChipIsErasedAndProgrammedByteWise)
{
    SimulatedBoard board;
    board.SetLocked(true);
    JobRun run(board);
    const std::string image = Fixture("blink.hex");
    ASSERT_EQ(run.Load(image), TJobResult::Verified);
    ExpectFlashHolds(board, image);
    EXPECT_EQ(run.frontEnd.chips, std::vector<std::string>{"a locked chip (00 01 02), taken as byte-wise"});
    const auto received = Received(board);
    EXPECT_EQ(std::count_if(received.begin(), received.end(), [](const Bytes4& b) { return b[0] == 0x4C; }), 0);
}

TEST(LoadJob, AnImageLargerThanTheChipWritesNothing)
{
    // 2 KiB fit; the record at 0x0800 does not.
    const std::string tooLarge = ImageOf(2048 + 16);
    {
        SCOPED_TRACE("the image in hand, as the command line has it: not even erased");
        SimulatedBoard board(*FindSimulatedChip("tiny2313"));
        std::fill(board.MutableFlash().begin(), board.MutableFlash().end(), 0x12);
        JobRun run(board);
        EXPECT_EQ(run.Load(tooLarge), TJobResult::BadImage);
        EXPECT_EQ(run.frontEnd.LastStatus(), "Line 129: Address out of range");
        EXPECT_EQ(Received(board).size(), 7u); // Programming Enable and the signature, twice
        EXPECT_TRUE(std::all_of(board.Flash().begin(), board.Flash().end(), [](std::uint8_t b) { return b == 0x12; }));
        EXPECT_EQ(run.frontEnd.prompts.size(), 2u); // no reload prompt
    }
    {
        SCOPED_TRACE("the file read after the erase, as the window has it");
        SimulatedBoard board(*FindSimulatedChip("tiny2313"));
        JobRun run(board);
        const ScratchFile file("tarnwick-too-large");
        std::ofstream(file.Path(), std::ios::binary) << tooLarge;
        EXPECT_EQ(TLoadJob(run.settings, run.frontEnd, run.delay).Load("COM1", file.Path().string()),
                  TJobResult::BadImage);
        EXPECT_EQ(run.frontEnd.LastStatus(), "Line 129: Address out of range");
        const auto received = Received(board);
        ASSERT_EQ(received.size(), 8u); // Programming Enable, the signature twice, Chip Erase
        EXPECT_EQ(received.back(), (Bytes4{0xAC, 0x80, 0x00, 0x00}));
        EXPECT_TRUE(std::all_of(board.Flash().begin(), board.Flash().end(), [](std::uint8_t b) { return b == 0xFF; }));
    }
}

TEST(LoadJob, EveryWayOutClosesThePort)
{
    const std::string blink = Fixture("blink.hex");
    const struct {
        const char* name;
        std::string cancelAt;
        std::function<void(SimulatedBoard&)> fault;
        TJobResult result;
    } cases[] = {
        {"verified", "", {}, TJobResult::Verified},
        {"Cancel at RUN", load_text::kRunJumper, {}, TJobResult::Cancelled},
        {"Cancel at PROG", load_text::kProgJumper, {}, TJobResult::Cancelled},
        {"Cancel at reload", load_text::kReloadJumper, {}, TJobResult::Cancelled},
        {"no chip", "", [](SimulatedBoard& b) { b.SetDead(true); }, TJobResult::NoAnswer},
        {"a stuck bit", "", [](SimulatedBoard& b) { b.SetStuckBit(3, 1); }, TJobResult::Differences},
        {"the plug pulled", "", [](SimulatedBoard& b) { b.UnplugAfter(30); }, TJobResult::NoAnswer},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SimulatedBoard board;
        if (c.fault) c.fault(board);
        JobRun run(board);
        run.frontEnd.cancelAt = c.cancelAt;
        // The port opens after the first prompt and stays open through the others.
        run.frontEnd.duringPrompt = [&](const std::string&) {
            EXPECT_EQ(board.IsConnected(), run.frontEnd.prompts.size() > 1);
        };
        EXPECT_EQ(run.Load(blink), c.result);
        EXPECT_FALSE(board.IsConnected());
        if (!c.cancelAt.empty()) {
            EXPECT_EQ(run.frontEnd.prompts.back(), c.cancelAt);
        }
    }
}

// A port whose `failAt`-th line operation throws, as when memory runs out.
class ThrowingPort final : public platform::SerialPort {
public:
    ThrowingPort(std::unique_ptr<platform::SerialPort> inner, int failAt) : inner_(std::move(inner)), left_(failAt) {}
    bool SetRts(bool asserted) override { return Count(), inner_->SetRts(asserted); }
    bool SetDtr(bool asserted) override { return Count(), inner_->SetDtr(asserted); }
    bool ReadCts(bool& asserted) override { return Count(), inner_->ReadCts(asserted); }

private:
    void Count()
    {
        if (left_-- == 0) throw std::runtime_error("out of memory");
    }
    std::unique_ptr<platform::SerialPort> inner_;
    int left_;
};

TEST(LoadJob, AnErrorThrownInsideClosesThePortOnItsWayOut)
{
    SimulatedBoard board;
    JobClock clock;
    SetPortOpener([&board](const std::string&, std::string*) -> std::unique_ptr<platform::SerialPort> {
        return std::make_unique<ThrowingPort>(board.Connect(), 500);
    });
    AnsweringFrontEnd frontEnd;
    TDelayLoop delay;
    TLoadJob job({}, frontEnd, delay);
    EXPECT_THROW(job.Load("COM1", kFixtures + "/blink.hex"), std::runtime_error);
    SetPortOpener({});
    EXPECT_FALSE(job.PortIsOpen());
    EXPECT_FALSE(board.IsConnected());
}

// Sets the stop flag after a given number of line changes: a stop that
// comes in the middle of an instruction, as a signal does.
class StoppingPort final : public platform::SerialPort {
public:
    StoppingPort(std::unique_ptr<platform::SerialPort> inner, int stopAt, std::atomic<bool>& stop)
        : inner_(std::move(inner)), left_(stopAt), stop_(stop)
    {
    }
    bool SetRts(bool asserted) override { return Count(), inner_->SetRts(asserted); }
    bool SetDtr(bool asserted) override { return Count(), inner_->SetDtr(asserted); }
    bool ReadCts(bool& asserted) override { return Count(), inner_->ReadCts(asserted); }

private:
    void Count()
    {
        if (left_-- == 0) stop_ = true;
    }
    std::unique_ptr<platform::SerialPort> inner_;
    int left_;
    std::atomic<bool>& stop_;
};

// Wherever a stop falls, in the writing or the verification, the job ends
// Stopped and reports no fault of the chip: the words it cut short were
// never asked for.
TEST(LoadJob, AStopInsideAnInstructionIsNoCommunicationError)
{
    const std::string text = Fixture("blink.hex");
    const std::vector<std::uint8_t> image(text.begin(), text.end());
    for (const char* chip : {"90s2313", "tiny2313"}) {
        for (const int stopAt : {3001, 5003, 7007, 9011, 12013, 15017, 18019}) {
            SCOPED_TRACE(std::string(chip) + " after " + std::to_string(stopAt) + " line changes");
            SimulatedBoard board(*FindSimulatedChip(chip));
            JobClock clock;
            std::atomic<bool> stop{false};
            SetPortOpener([&](const std::string&, std::string*) -> std::unique_ptr<platform::SerialPort> {
                return std::make_unique<StoppingPort>(board.Connect(), stopAt, stop);
            });
            AnsweringFrontEnd frontEnd;
            TDelayLoop delay;
            TLoadJob job({}, frontEnd, delay);
            job.SetStopFlag(&stop);
            const TJobResult result = job.LoadImage("COM1", image, "blink.hex");
            SetPortOpener({});
            ASSERT_TRUE(stop);
            EXPECT_EQ(result, TJobResult::Stopped);
            for (const std::string& status : frontEnd.statuses) {
                EXPECT_EQ(status.find("rror"), std::string::npos) << status;
                EXPECT_EQ(status.find("ifference"), std::string::npos) << status;
                EXPECT_EQ(status.find("failed"), std::string::npos) << status;
            }
        }
    }
}

TEST(LoadJob, AStopEndsTheJobBeforeTheNextInstruction)
{
    SimulatedBoard board;
    JobRun run(board);
    std::atomic<bool> stop{false};
    std::size_t receivedAtStop = 0;
    run.frontEnd.duringStatus = [&](const std::string& text) {
        if (text != "Writing, please wait..." || stop) return;
        stop = true;
        receivedAtStop = board.Instructions().size();
    };
    const std::string text = Fixture("blink.hex");
    const std::vector<std::uint8_t> image(text.begin(), text.end());
    TLoadJob job(run.settings, run.frontEnd, run.delay);
    job.SetStopFlag(&stop);
    EXPECT_EQ(job.LoadImage("COM1", image, "blink.hex"), TJobResult::Stopped);
    EXPECT_EQ(board.Instructions().size(), receivedAtStop);
    EXPECT_FALSE(board.IsConnected());
}

// The board's port, noting the clock at every change of RTS.
// Prompts answered at once (piped answers) are no pause: the job itself
// waits the Chip Erase out before the next Programming Enable.
TEST(LoadJob, TheEraseIsWaitedOutHoweverFastThePromptsAreAnswered)
{
    SimulatedBoard board;
    JobRun run(board);
    ASSERT_EQ(run.Load(Fixture("blink.hex")), TJobResult::Verified);
    const auto& instructions = board.Instructions();
    const std::uint64_t afterErase = instructions[8].startNs - instructions[7].startNs;
    EXPECT_GE(afterErase, 20000000u + 9600000u); // the erase instruction plus 20 ms
}

} // namespace
