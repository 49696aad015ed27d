// The hold on the programming lines: the one asked for holds every level
// of the writing and the verification, everything else keeps the default,
// a measured hold is found on the board, and a hold that fails says so.

#include "answering_front_end.h"
#include "board_as_port.h"
#include "board_behind_ft232r.h"
#include "clock_edges.h"
#include "flipping_port.h"
#include "hex_decode.h"
#include "hex_record_text.h"
#include "hold_measure.h"
#include "job_clock.h"
#include "job_images.h"
#include "load_job.h"
#include "port_opener.h"
#include "sent_instructions.h"
#include "sim/simulated_board.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace {

const std::string kVerifyOk = "Verify ok, programming successfull!";
// Programming Enable, the three signature reads twice and the Chip Erase:
// 32 clock pulses each, two edges to a pulse.
constexpr std::size_t kEdgesUpToTheErase = 8 * 32 * 2;

std::vector<std::uint8_t> Image(const std::string& text) { return {text.begin(), text.end()}; }

// A job on `board` whose clock edges are written down.
struct EdgeRun {
    explicit EdgeRun(SimulatedBoard& board) : com1(board) {}

    TJobResult Load(const std::string& text)
    {
        return TLoadJob(settings, frontEnd, delay).LoadImage("COM1", Image(text), "t.hex");
    }
    bool Said(const std::string& text) const
    {
        return std::find(frontEnd.statuses.begin(), frontEnd.statuses.end(), text) != frontEnd.statuses.end();
    }
    bool Warned(const std::string& text) const
    {
        return std::find(frontEnd.warnings.begin(), frontEnd.warnings.end(), text) != frontEnd.warnings.end();
    }

    JobClock clock;
    TLoadSettings settings;
    AnsweringFrontEnd frontEnd;
    TDelayLoop delay;
    BoardWithClockEdges com1;
    std::vector<std::uint64_t>& edges = com1.edges;
};

TEST(Hold, TheWritingAndVerificationGoAtTheHoldAskedForAndWhatComesBeforeAtTheDefault)
{
    const std::string text = Records({{0x0000, Counting(32, 1)}});
    for (const std::uint32_t phaseNs : {5000u, 100000u, 1000000u}) {
        SCOPED_TRACE(phaseNs);
        SimulatedBoard board(*FindSimulatedChip("tiny2313"));
        EdgeRun run(board);
        run.settings.PhaseNs = phaseNs;
        ASSERT_EQ(run.Load(text), TJobResult::Verified);
        EXPECT_EQ(run.frontEnd.LastStatus(), kVerifyOk);
        ExpectFlashHolds(board, text);
        ASSERT_GT(run.edges.size(), kEdgesUpToTheErase + 100);
        EXPECT_GE(ShortestPhase(run.edges, 1, kEdgesUpToTheErase), std::max(phaseNs, kDefaultPhaseNs));
        const std::uint64_t passes = ShortestPhase(run.edges, kEdgesUpToTheErase + 1);
        EXPECT_GE(passes, phaseNs);
        EXPECT_LT(passes, phaseNs + 50000); // held as asked, not far longer
    }
}

// What is not checked byte for byte afterwards never goes below the
// default, whatever hold was asked for.
TEST(Hold, FusesTheEraseAndTheSignatureKeepTheDefaultAtAShortHold)
{
    TFuseValues request{};
    request[0] = 0xE4; // the ATtiny2313's 8 MHz oscillator, undivided
    TFuseValues read{};
    const struct {
        const char* what;
        std::function<TJobResult(TLoadJob&)> job;
        TJobResult expected;
    } jobs[] = {
        {"fuse write", [&](TLoadJob& job) { return job.WriteFuses("COM1", request, false, read); }, TJobResult::Verified},
        {"fuse read", [&](TLoadJob& job) { return job.ReadFuses("COM1", read); }, TJobResult::FusesRead},
        {"erase", [&](TLoadJob& job) { return job.Erase("COM1"); }, TJobResult::Erased},
        {"info", [&](TLoadJob& job) { return job.Identify("COM1"); }, TJobResult::Identified},
    };
    for (const auto& j : jobs) {
        SCOPED_TRACE(j.what);
        SimulatedBoard board(*FindSimulatedChip("tiny2313"));
        EdgeRun run(board);
        run.settings.PhaseNs = 5000;
        TLoadJob job(run.settings, run.frontEnd, run.delay);
        ASSERT_EQ(j.job(job), j.expected) << run.frontEnd.LastStatus();
        ASSERT_GT(run.edges.size(), 100u);
        EXPECT_GE(ShortestPhase(run.edges), kDefaultPhaseNs);
    }
}

// A read has no file to be checked against: at a short hold it is read
// twice and the two must agree; at the default once, as always.
TEST(Hold, AReadAtAShortHoldIsReadTwiceAndTheReadingsMustAgree)
{
    for (const std::uint32_t phaseNs : {5000u, kDefaultPhaseNs}) {
        SCOPED_TRACE(phaseNs);
        SimulatedBoard board(*FindSimulatedChip("tiny2313"));
        for (std::size_t i = 0; i < board.Flash().size(); ++i) board.MutableFlash()[i] = static_cast<std::uint8_t>(i * 7);
        EdgeRun run(board);
        run.settings.PhaseNs = phaseNs;
        std::vector<std::uint8_t> flash;
        ASSERT_EQ(TLoadJob(run.settings, run.frontEnd, run.delay).Read("COM1", 0, flash, "out.hex"), TJobResult::FlashRead);
        EXPECT_EQ(flash, board.Flash());
        const std::size_t readings = phaseNs < kDefaultPhaseNs ? 2 : 1;
        EXPECT_EQ(board.Instructions().size(), 7 + readings * board.Flash().size());
        EXPECT_EQ(run.Said("The two readings agree"), readings == 2);
        EXPECT_GE(ShortestPhase(run.edges, kEdgesUpToTheErase - 64 + 1), phaseNs);
    }
}

// The EEPROM is read twice alike at a short hold; the second reading says
// that it checks the first.
TEST(Hold, TheEepromsSecondReadingSaysThatItChecks)
{
    for (const std::uint32_t phaseNs : {5000u, kDefaultPhaseNs}) {
        SCOPED_TRACE(phaseNs);
        SimulatedBoard board(*FindSimulatedChip("tiny2313"));
        EdgeRun run(board);
        run.settings.PhaseNs = phaseNs;
        std::vector<std::uint8_t> eeprom;
        ASSERT_EQ(TLoadJob(run.settings, run.frontEnd, run.delay).ReadMemories("COM1", 0, nullptr, &eeprom, "out.eep"),
                  TJobResult::FlashRead);
        const bool twice = phaseNs < kDefaultPhaseNs;
        EXPECT_TRUE(run.Said("Reading EEPROM, please wait..."));
        EXPECT_EQ(run.Said("Reading EEPROM again to check, please wait..."), twice);
        EXPECT_EQ(run.Said("The two readings agree"), twice);
    }
}

TEST(Hold, TheChosenHoldIsFourTimesTheShortestThatPassedAndNeverBelowTheChip)
{
    const struct {
        std::uint32_t shortestPassedNs, chipFloorNs, chosenNs;
    } cases[] = {
        {1000, 0, 4000},     {1000, 2000, 4000},  {2000, 16000, 16000},
        {10000, 2000, 40000}, {50000, 2000, 200000}, // a board that only just passes 50 us: 200 us
        {0, 2000, kDefaultPhaseNs},                 // nothing shorter passed: the default
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.shortestPassedNs) + "/" + std::to_string(c.chipFloorNs));
        EXPECT_EQ(ChooseHold(c.shortestPassedNs, c.chipFloorNs), c.chosenNs);
    }
    EXPECT_EQ(ChipShortestPhaseNs(nullptr), 0u);
    EXPECT_EQ(ChipShortestPhaseNs(FindChipByPart("m328p")), 2000u);
}

TEST(Hold, TheMeasurementSaysWhatItChoseAndWhy)
{
    const struct {
        THoldMeasurement measurement;
        const char* text;
    } cases[] = {
        {{4000, 1000, 0, true, true}, "Hold 4 us per level: answers right down to 1 us; 4 times that"},
        {{40000, 10000, 5000, true, true}, "Hold 40 us per level: answers right at 10 us, wrong at 5 us; 4 times that"},
        {{16000, 2000, 1000, true, true}, "Hold 16 us per level: answers right at 2 us, wrong at 1 us; the chip needs 16 us"},
        {{100000, 0, 50000, true, true}, "Hold 100 us per level: answers already wrong at 50 us"},
        {{100000, 0, 0, false, false}, "Hold 100 us per level: answers at 100 us not steady"},
    };
    for (const auto& c : cases) EXPECT_EQ(HoldMeasurementText(c.measurement), c.text);
}

// The ATmega328P's factory fuses name its clock, 1 MHz: each level must
// last more than 2 us, and twice that is the hold when the board answers
// right down to it. Nothing shorter is ever sent.
TEST(Hold, AutoOnAFastBoardWritesAtTheHoldTheFusesClockAllowsAndTheFlashIsExact)
{
    const std::string text = Records({{0x0000, Counting(64, 3)}, {0x0100, Counting(20, 9)}});
    SimulatedBoard board(*FindSimulatedChip("mega328p"));
    EdgeRun run(board);
    run.settings.MeasureHold = true;
    ASSERT_EQ(run.Load(text), TJobResult::Verified);
    EXPECT_EQ(run.frontEnd.LastStatus(), kVerifyOk);
    ExpectFlashHolds(board, text);
    EXPECT_TRUE(run.Said("Hold 4 us per level: the least the clock the fuses name allows, and the board answers "
                         "right down to it (1 MHz, the internal 8 MHz oscillator divided by 8)"));
    EXPECT_GE(ShortestPhase(run.edges, kEdgesUpToTheErase + 1), 4000u) << "a trial went faster than the clock allows";
    EXPECT_TRUE(board.Violations().empty());
    EXPECT_EQ(ChipErases(board), 1u);
    EXPECT_GE(ShortestPhase(run.edges, 1, kEdgesUpToTheErase), kDefaultPhaseNs); // the reference
}

// A stuck bit differs at every hold: the verification at the measured
// hold finds it, the same verification at the default finds it again,
// and the difference is the chip's, with no second Load and no blame on
// the hold.
TEST(Hold, AStuckBitFoundAtTheMeasuredHoldIsTheChipsAtTheDefaultToo)
{
    const std::string text = Records({{0x0000, Counting(16, 0)}});
    SimulatedBoard board(*FindSimulatedChip("tiny2313"));
    board.SetStuckBit(3, 2); // byte 3 of the image is 0x03: bit 2 should be 0
    EdgeRun run(board);
    run.settings.MeasureHold = true;
    EXPECT_EQ(run.Load(text), TJobResult::Differences);
    EXPECT_TRUE(run.Said("The differences are there at the default hold too: they are in the chip."));
    EXPECT_EQ(run.frontEnd.LastStatus(), "There were differences, programming failed");
    EXPECT_EQ(ChipErases(board), 1u);
    EXPECT_TRUE(run.frontEnd.warnings.empty());
    EXPECT_FALSE(run.Said(kVerifyOk));
    EXPECT_FALSE(board.IsConnected());
}

TEST(Hold, AVerificationAloneWithAutoStaysAtTheDefaultAndSaysSo)
{
    const std::string text = Records({{0x0000, Counting(16, 0)}});
    SimulatedBoard board(*FindSimulatedChip("tiny2313"));
    {
        EdgeRun write(board);
        ASSERT_EQ(write.Load(text), TJobResult::Verified);
    }
    EdgeRun run(board);
    run.settings.MeasureHold = true;
    EXPECT_EQ(TLoadJob(run.settings, run.frontEnd, run.delay).Verify("COM1", Image(text), "t.hex"),
              TJobResult::Verified);
    EXPECT_TRUE(run.Said("Hold 100 us per level: measured only before a Chip Erase"));
    EXPECT_GE(ShortestPhase(run.edges), kDefaultPhaseNs);
}

// What the measurement said: "Hold A us per level: answers right at X us,
// wrong at Y us; ..." gives A, X and Y in nanoseconds (Y is 0 after
// "answers right down to X us").
struct SaidHold {
    std::uint32_t chosenNs = 0;
    std::uint32_t passedNs = 0;
    std::uint32_t failedNs = 0;
};

std::uint32_t NsOf(const std::string& text, const std::string& after)
{
    const std::size_t at = text.find(after);
    return at == std::string::npos ? 0 : static_cast<std::uint32_t>(std::stod(text.substr(at + after.size())) * 1000 + 0.5);
}

SaidHold HoldSaid(const std::string& text)
{
    SaidHold said;
    said.chosenNs = NsOf(text, "Hold ");
    said.passedNs = std::max(NsOf(text, "answers right at "), NsOf(text, "answers right down to "));
    said.failedNs = NsOf(text, ", wrong at ");
    return said;
}

// A board whose level converters are slow, whose chip runs on a slow
// clock, or both: the first failure of the trial list is narrowed down,
// the measured hold is the shortest hold that passed there, times four,
// and the flash comes out exact. No trial goes below the 4 us that the
// chip's 1 MHz, as its fuses name it, allows; a fast board goes at that.
TEST(Hold, AutoFindsAHoldThatWorksOnSlowAndFastBoards)
{
    const struct {
        const char* what;
        BoardLimits limits;
        // The trials of the list that passed last and failed first; 0 for none.
        std::uint32_t listPassedNs;
        std::uint32_t listFailedNs;
    } cases[] = {
        {"fast board", {0, 0}, 4000, 0},
        {"slow converters", {8000, 0}, 10000, 5000},
        {"slow chip clock", {0, 12000}, 10000, 5000},
        {"both", {8000, 6000}, 10000, 5000},
        {"converters slower than most", {30000, 0}, 50000, 25000},
    };
    const std::string text = Records({{0x0000, Counting(64, 3)}, {0x0100, Counting(20, 9)}});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SimulatedBoard board(*FindSimulatedChip("mega328p"));
        board.SetLimits(c.limits);
        EdgeRun run(board);
        run.settings.MeasureHold = true;
        ASSERT_EQ(run.Load(text), TJobResult::Verified) << run.frontEnd.LastStatus();
        EXPECT_EQ(run.frontEnd.LastStatus(), kVerifyOk);
        ExpectFlashHolds(board, text);
        EXPECT_EQ(ChipErases(board), 1u); // no second Load was needed
        const auto line = std::find_if(run.frontEnd.statuses.begin(), run.frontEnd.statuses.end(),
                                       [](const std::string& text) { return text.rfind("Hold ", 0) == 0; });
        ASSERT_NE(line, run.frontEnd.statuses.end());
        EXPECT_GE(ShortestPhase(run.edges, kEdgesUpToTheErase + 1), 4000u) << "a trial went faster than the clock allows";
        if (c.listFailedNs == 0) {
            EXPECT_EQ(line->rfind("Hold 4 us per level: the least the clock the fuses name allows", 0), 0u) << *line;
            continue;
        }
        const SaidHold said = HoldSaid(*line);
        EXPECT_EQ(said.chosenNs, 4 * said.passedNs) << *line;
        // Three halvings of the list's step: within an eighth of it, to a
        // tenth of a microsecond.
        EXPECT_GE(said.failedNs, c.listFailedNs) << *line;
        EXPECT_LT(said.failedNs, said.passedNs) << *line;
        EXPECT_LE(said.passedNs, c.listPassedNs) << *line;
        EXPECT_LE(said.passedNs - said.failedNs, (c.listPassedNs - c.listFailedNs) / 8 + 100) << *line;
    }
}

// A chip on a 128 kHz clock needs each clock level longer than 15.6 us.
// The list passes at 25 us and fails at 10 us; narrowed down, the hold
// chosen is shorter than the 100 us that four times 25 us would give, never
// below the chip's limit, and the flash is exact: on the modem lines and
// on an FT232R alike.
TEST(Hold, AutoNarrowsDownToASlowChipOnBothDrivers)
{
    constexpr std::uint32_t kChipLimitNs = 15625; // two cycles of 128 kHz
    const std::string text = Records({{0x0000, Counting(64, 3)}, {0x0100, Counting(20, 9)}});
    for (const bool behindFt232r : {false, true}) {
        SCOPED_TRACE(behindFt232r ? "FT232R" : "modem lines");
        JobClock clock;
        SimulatedBoard board(*FindSimulatedChip("tiny2313"));
        board.SetLimits({0, kChipLimitNs});
        std::optional<BoardAsPort> modem;
        std::optional<BoardBehindFt232r> ft232r;
        if (behindFt232r) ft232r.emplace(board);
        else modem.emplace(board);
        TLoadSettings settings;
        settings.MeasureHold = true;
        AnsweringFrontEnd frontEnd;
        TDelayLoop delay;
        ASSERT_EQ(TLoadJob(settings, frontEnd, delay).LoadImage("COM1", Image(text), "t.hex"), TJobResult::Verified);
        ExpectFlashHolds(board, text);
        const auto line = std::find_if(frontEnd.statuses.begin(), frontEnd.statuses.end(),
                                       [](const std::string& status) { return status.rfind("Hold ", 0) == 0; });
        ASSERT_NE(line, frontEnd.statuses.end());
        const SaidHold said = HoldSaid(*line);
        EXPECT_LT(said.chosenNs, 4 * 25000u) << *line;
        EXPECT_GE(said.chosenNs, kChipLimitNs) << *line;
        EXPECT_GT(said.passedNs, 10000u) << *line;
        EXPECT_LT(said.passedNs, 25000u) << *line;
    }
}

// A hold the board cannot take fails at the first instruction that shows
// it, says which hold it was, and never reports success.
TEST(Hold, AHoldTooShortForTheBoardFailsLoudlyAndNamesTheHold)
{
    const struct {
        const char* what;
        BoardLimits limits;
        std::uint32_t phaseNs;
    } cases[] = {
        {"slow converters", {30000, 0}, 10000},
        {"slow chip clock", {0, 12000}, 5000},
    };
    const std::string text = Records({{0x0000, Counting(64, 3)}});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SimulatedBoard board(*FindSimulatedChip("tiny2313"));
        board.SetLimits(c.limits);
        EdgeRun run(board);
        run.settings.PhaseNs = c.phaseNs;
        EXPECT_EQ(run.Load(text), TJobResult::HoldTooShort);
        EXPECT_FALSE(run.Said(kVerifyOk));
        EXPECT_TRUE(run.Warned("The writing failed at a hold of " + HoldText(c.phaseNs)
                               + " per level, shorter than the default 100 us: run again with a longer hold."
                                 " The chip is erased and its flash written in part, not verified."));
        EXPECT_FALSE(board.IsConnected());
    }
}

// One bit read wrong in the second reading: the read fails and names the
// hold, and nothing is handed on as the chip's contents.
TEST(Hold, TwoReadingsThatDifferFailTheRead)
{
    SimulatedBoard board(*FindSimulatedChip("tiny2313"));
    JobClock clock;
    // Reads 0-223 find the chip; each of its 1024 words is read with 64,
    // two instructions whose last 8 carry the data.
    SetPortOpener([&board](const std::string&, std::string*) -> std::unique_ptr<platform::SerialPort> {
        return std::make_unique<FlippingPort>(board.Connect(), FlippingPort::Line::Cts, 224 + 1024 * 64 + 32 + 25);
    });
    TLoadSettings settings;
    settings.PhaseNs = 5000;
    AnsweringFrontEnd frontEnd;
    TDelayLoop delay;
    std::vector<std::uint8_t> flash;
    EXPECT_EQ(TLoadJob(settings, frontEnd, delay).Read("COM1", 0, flash, "out.hex"), TJobResult::HoldTooShort);
    SetPortOpener({});
    const auto said = [&](const std::string& text) {
        return std::find(frontEnd.statuses.begin(), frontEnd.statuses.end(), text) != frontEnd.statuses.end();
    };
    EXPECT_TRUE(said("The two readings differ."));
    EXPECT_FALSE(said("The two readings agree"));
    EXPECT_EQ(frontEnd.warnings, std::vector<std::string>{"The reading failed at a hold of 5 us per level, shorter "
                                                          "than the default 100 us: run again with a longer hold."});
}

TEST(Hold, AutoStaysAtTheDefaultWhenTheReferenceIsNotSteady)
{
    const std::string text = Records({{0x0000, Counting(16, 3)}});
    SimulatedBoard board(*FindSimulatedChip("tiny2313"));
    JobClock clock;
    // Reads 0-223 find the chip, the next 256 read its three fuse bytes and
    // its lock byte twice; then come the reference's rounds.
    SetPortOpener([&board](const std::string&, std::string*) -> std::unique_ptr<platform::SerialPort> {
        return std::make_unique<FlippingPort>(board.Connect(), FlippingPort::Line::Cts, 224 + 256 + 32 + 30);
    });
    TLoadSettings settings;
    settings.MeasureHold = true;
    AnsweringFrontEnd frontEnd;
    TDelayLoop delay;
    EXPECT_EQ(TLoadJob(settings, frontEnd, delay).LoadImage("COM1", Image(text), "t.hex"), TJobResult::Verified);
    SetPortOpener({});
    EXPECT_NE(std::find(frontEnd.statuses.begin(), frontEnd.statuses.end(),
                        "Hold 100 us per level: answers at 100 us not steady"),
              frontEnd.statuses.end());
    ExpectFlashHolds(board, text);
}

// Stands for a trial gone wrong in the worst way: at the first clock phase
// shorter than the default, the chip's low fuse changes as if a garbled
// instruction had written it.
class FuseHitByATrial final : public platform::SerialPort {
public:
    FuseHitByATrial(SimulatedBoard& board) : board_(board), inner_(board.Connect()) {}
    bool SetRts(bool asserted) override
    {
        const std::uint64_t now = platform::MonotonicNs();
        if (!hit_ && lastEdgeNs_ != 0 && now - lastEdgeNs_ < kDefaultPhaseNs / 2) {
            board_.SetFuse(0, 0x00); // an external clock: the chip would not start again on this board
            hit_ = true;
        }
        lastEdgeNs_ = now;
        return inner_->SetRts(asserted);
    }
    bool SetDtr(bool asserted) override { return inner_->SetDtr(asserted); }
    bool ReadCts(bool& asserted) override { return inner_->ReadCts(asserted); }

private:
    SimulatedBoard& board_;
    std::unique_ptr<platform::SerialPort> inner_;
    std::uint64_t lastEdgeNs_ = 0;
    bool hit_ = false;
};

// A trial that garbles an instruction into a write also gets wrong
// answers: the converters here are too slow for the shortest trials.
TEST(Hold, AFuseChangedDuringTrialsThatFailedIsWrittenBackBeforeTheErase)
{
    const std::string text = Records({{0x0000, Counting(16, 3)}});
    SimulatedBoard board(*FindSimulatedChip("mega328p"));
    board.SetLimits({8000, 0});
    const std::uint8_t factoryLow = board.Fuse(0);
    JobClock clock;
    SetPortOpener([&board](const std::string&, std::string*) -> std::unique_ptr<platform::SerialPort> {
        return std::make_unique<FuseHitByATrial>(board);
    });
    TLoadSettings settings;
    settings.MeasureHold = true;
    AnsweringFrontEnd frontEnd;
    TDelayLoop delay;
    EXPECT_EQ(TLoadJob(settings, frontEnd, delay).LoadImage("COM1", Image(text), "t.hex"), TJobResult::Verified);
    SetPortOpener({});
    EXPECT_EQ(board.Fuse(0), factoryLow);
    EXPECT_NE(std::find(frontEnd.statuses.begin(), frontEnd.statuses.end(),
                        "A failed trial changed the low fuse: writing it back."),
              frontEnd.statuses.end());
    ExpectFlashHolds(board, text);
}

} // namespace
