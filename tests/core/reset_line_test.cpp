// A cable that drives RESET from TXD, on the modem lines and behind an
// FT232R: the RESET moves and the instructions of each job as the board
// saw them, no prompt, the chip let run on every way out, and a wiring that
// does not match stopping before the erase.

#include "answering_front_end.h"
#include "board_as_port.h"
#include "board_behind_ft232r.h"
#include "board_fixture.h"
#include "hex_record_text.h"
#include "job_clock.h"
#include "job_images.h"
#include "load_job.h"
#include "sent_instructions.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using Wiring = SimulatedBoard::ResetWiring;

enum class Path { ModemLines, Ft232r };

const char* PathName(Path path) { return path == Path::ModemLines ? "modem lines" : "FT232R"; }

// Two pages of an ATtiny2313.
const std::string kFlashText = hextest::Record(0x00, 0x0000, Counting(16, 0x10)) + "\r\n"
                               + hextest::Record(0x00, 0x0040, Counting(16, 0x60)) + "\r\n" + kEnd;

std::vector<std::uint8_t> Image(const std::string& text) { return {text.begin(), text.end()}; }

// An ATtiny2313 wired as `board` says, behind COM1 on `path`, and a job
// that assumes `job`.
struct ResetRun {
    ResetRun(Path path, Wiring board, TResetWiring job) : board(*FindSimulatedChip("tiny2313"))
    {
        this->board.SetResetWiring(board);
        this->board.SetHistoryLimit(std::size_t{1} << 20);
        if (path == Path::ModemLines) modem.emplace(this->board);
        else ft232r.emplace(this->board);
        settings.Reset = job;
    }

    TLoadJob& Job()
    {
        job = std::make_unique<TLoadJob>(settings, frontEnd, delay);
        job->SetStopFlag(&stop);
        return *job;
    }

    TJobResult Write()
    {
        const std::vector<std::uint8_t> flash = Image(kFlashText);
        return Job().Write("COM1", {&flash, "f.hex", nullptr, {}});
    }

    JobClock clock;
    SimulatedBoard board;
    std::optional<BoardAsPort> modem;
    std::optional<BoardBehindFt232r> ft232r;
    TLoadSettings settings;
    AnsweringFrontEnd frontEnd;
    TDelayLoop delay;
    std::atomic<bool> stop{false};
    std::unique_ptr<TLoadJob> job;
};

// P Programming Enable, S Read Signature, E Chip Erase, W a write or page
// load, R a flash read, F a fuse or lock read.
char KindOf(const std::array<std::uint8_t, 4>& bytes)
{
    if (bytes[0] == 0xAC) return bytes[1] == 0x53 ? 'P' : bytes[1] == 0x80 ? 'E' : 'w';
    switch (bytes[0]) {
    case 0x30: return 'S';
    case 0x40:
    case 0x48:
    case 0x4C: return 'W';
    case 0x20:
    case 0x28: return 'R';
    case 0x50:
    case 0x58: return 'F';
    default: return '?';
    }
}

// What the board saw, RESET's moves (L, H) and between them the kinds of
// instruction that came, each kind once in the order it first came: "L H
// L PSE" is RESET low, high and low again, then Programming Enable, the
// signature and the erase.
std::string Sequence(const SimulatedBoard& board)
{
    std::string text;
    std::string segment;
    const auto endSegment = [&] {
        if (!segment.empty()) text += (text.empty() ? "" : " ") + segment;
        segment.clear();
    };
    std::size_t next = 0;
    const auto& instructions = board.Instructions();
    for (const SimulatedBoard::ResetEdge& edge : board.ResetEdges()) {
        for (; next < edge.beforeInstruction && next < instructions.size(); ++next) {
            const char kind = KindOf(instructions[next].bytes);
            if (segment.find(kind) == std::string::npos) segment += kind;
        }
        endSegment();
        text += std::string(text.empty() ? "" : " ") + (edge.high ? "H" : "L");
    }
    for (; next < instructions.size(); ++next) {
        const char kind = KindOf(instructions[next].bytes);
        if (segment.find(kind) == std::string::npos) segment += kind;
    }
    endSegment();
    return text;
}

// Each instruction that follows a fall of RESET comes 20 ms after it at
// the soonest; the board would not have taken it otherwise.
void ExpectTwentyMillisecondsAfterEachFall(const SimulatedBoard& board)
{
    for (const SimulatedBoard::ResetEdge& edge : board.ResetEdges()) {
        if (edge.high || edge.beforeInstruction >= board.Instructions().size()) continue;
        EXPECT_GE(board.Instructions()[edge.beforeInstruction].startNs, edge.atNs + 20000000);
    }
}

struct PathCase {
    Path path;
    Wiring board;
    TResetWiring job;
    const char* opening; // the moves before the first Programming Enable
};

// On a cable that breaks to low, the open leaves RESET high and the job
// takes it low; on one that inverts, TXD idle already holds it low.
const PathCase kMatchingWirings[] = {
    {Path::ModemLines, Wiring::TxdBreakLow, TResetWiring::Txd, "L H L"},
    {Path::ModemLines, Wiring::TxdBreakHigh, TResetWiring::InvertedTxd, "H L"},
    {Path::Ft232r, Wiring::TxdBreakLow, TResetWiring::Txd, "L H L"},
    {Path::Ft232r, Wiring::TxdBreakHigh, TResetWiring::InvertedTxd, "H L"},
};

TEST(ResetLine, EachJobMovesResetItselfAsksNothingAndLetsTheChipRun)
{
    for (const PathCase& c : kMatchingWirings) {
        SCOPED_TRACE(PathName(c.path));
        SCOPED_TRACE(c.opening);
        const std::string opening = c.opening;
        {
            SCOPED_TRACE("write");
            ResetRun run(c.path, c.board, c.job);
            ASSERT_EQ(run.Write(), TJobResult::Verified) << (run.frontEnd.warnings.empty() ? "" : run.frontEnd.warnings[0]);
            ExpectFlashHolds(run.board, kFlashText);
            // The erase after the first pulse, a second pulse where JP2
            // went to RUN and back to PROG, then the writing and the
            // verification, and RESET high at the end.
            EXPECT_EQ(Sequence(run.board), opening + " PSE H L PWR H");
            EXPECT_TRUE(run.frontEnd.prompts.empty());
            EXPECT_TRUE(run.board.ResetIsHigh());
            EXPECT_TRUE(run.board.Violations().empty());
            ExpectTwentyMillisecondsAfterEachFall(run.board);
        }
        {
            SCOPED_TRACE("read");
            ResetRun run(c.path, c.board, c.job);
            run.board.MutableFlash()[5] = 0x42;
            std::vector<std::uint8_t> flash;
            ASSERT_EQ(run.Job().ReadMemories("COM1", 0, &flash, nullptr, "out.hex"), TJobResult::FlashRead);
            EXPECT_EQ(flash, run.board.Flash());
            EXPECT_EQ(Sequence(run.board), opening + " PSR H");
            EXPECT_TRUE(run.frontEnd.prompts.empty());
            EXPECT_TRUE(run.board.ResetIsHigh());
        }
        {
            SCOPED_TRACE("fuses");
            ResetRun run(c.path, c.board, c.job);
            TFuseValues fuses{};
            ASSERT_EQ(run.Job().ReadFuses("COM1", fuses), TJobResult::FusesRead);
            ASSERT_TRUE(fuses[0].has_value());
            EXPECT_EQ(*fuses[0], run.board.Fuse(0));
            EXPECT_EQ(Sequence(run.board), opening + " PSF H");
            EXPECT_TRUE(run.frontEnd.prompts.empty());
            EXPECT_TRUE(run.board.ResetIsHigh());
        }
        {
            SCOPED_TRACE("a stop in the middle of the writing");
            ResetRun run(c.path, c.board, c.job);
            int pages = 0;
            run.frontEnd.duringStatus = [&](const std::string& text) {
                if (text == "Writing, please wait..." && ++pages == 2) run.stop = true; // the first page is written
            };
            EXPECT_EQ(run.Write(), TJobResult::Stopped);
            const std::string seen = Sequence(run.board);
            EXPECT_EQ(seen, opening + " PSE H L PW H");
            EXPECT_EQ(seen.find('R'), std::string::npos) << seen;
            EXPECT_TRUE(run.board.BetweenInstructions());
            EXPECT_TRUE(run.board.ResetIsHigh());
        }
    }
}

// -v names each move: the front end hears of every one the board saw.
TEST(ResetLine, TheFrontEndIsToldOfEveryMove)
{
    ResetRun run(Path::ModemLines, Wiring::TxdBreakLow, TResetWiring::Txd);
    ASSERT_EQ(run.Write(), TJobResult::Verified);
    std::vector<bool> seen;
    for (const SimulatedBoard::ResetEdge& edge : run.board.ResetEdges()) seen.push_back(edge.high);
    EXPECT_EQ(run.frontEnd.resetMoves, seen);
}

// A chip whose 0x53 does not come back gets a new pulse and a new
// Programming Enable, as the datasheets ask.
TEST(ResetLine, AMissedEchoGetsANewPulseAndANewProgrammingEnable)
{
    for (const Path path : {Path::ModemLines, Path::Ft232r}) {
        SCOPED_TRACE(PathName(path));
        ResetRun run(path, Wiring::TxdBreakLow, TResetWiring::Txd);
        int falls = 0;
        run.frontEnd.duringResetMove = [&](bool high) {
            if (high) return;
            if (++falls == 2) run.board.StopEchoingAfter(0); // the first pulse's Programming Enable
            if (falls == 3) run.board.ResumeEchoing();
        };
        ASSERT_EQ(run.Write(), TJobResult::Verified);
        EXPECT_EQ(Sequence(run.board), "L H L P H L PSE H L PWR H");
        ExpectFlashHolds(run.board, kFlashText);
    }
}

struct WrongCase {
    Path path;
    Wiring board;
    TResetWiring job;
    const char* toTry; // what the warning says to try
};

TEST(ResetLine, AWiringThatDoesNotMatchStopsBeforeTheEraseSayingWhatToTry)
{
    const WrongCase cases[] = {
        {Path::ModemLines, Wiring::TxdBreakHigh, TResetWiring::Txd, "--reset !txd"},
        {Path::ModemLines, Wiring::TxdBreakLow, TResetWiring::InvertedTxd, "--reset txd"},
        {Path::ModemLines, Wiring::Jumper, TResetWiring::Txd, "or the jumper"},
        {Path::Ft232r, Wiring::TxdBreakHigh, TResetWiring::Txd, "--reset !txd"},
        {Path::Ft232r, Wiring::Jumper, TResetWiring::InvertedTxd, "or the jumper"},
    };
    for (const WrongCase& c : cases) {
        SCOPED_TRACE(PathName(c.path));
        SCOPED_TRACE(c.toTry);
        ResetRun run(c.path, c.board, c.job);
        run.board.SetJumper(SimulatedBoard::Jumper::Run); // no RESET on TXD: JP2 where the chip runs
        std::fill(run.board.MutableFlash().begin(), run.board.MutableFlash().end(), 0x12);
        const std::vector<std::uint8_t> before = run.board.Flash();

        EXPECT_EQ(run.Write(), TJobResult::NoAnswer);
        EXPECT_EQ(ChipErases(run.board), 0u);
        EXPECT_EQ(run.board.Flash(), before);
        ASSERT_EQ(run.frontEnd.warnings.size(), 1u);
        const std::string& warning = run.frontEnd.warnings[0];
        EXPECT_NE(warning.find("Nothing was erased."), std::string::npos) << warning;
        EXPECT_NE(warning.find(c.toTry), std::string::npos) << warning;
        EXPECT_NE(warning.find(c.job == TResetWiring::Txd ? "(--reset txd)" : "(--reset !txd)"), std::string::npos)
            << warning; // the wiring assumed
        EXPECT_TRUE(run.frontEnd.prompts.empty());
        // A few tries, each after its own pulse, and RESET let high at the
        // end: the hold, four pulses of two moves, the release.
        EXPECT_EQ(run.frontEnd.resetMoves.size(), 10u);
        EXPECT_TRUE(run.frontEnd.resetMoves.back());
    }
}

struct WayOut {
    const char* name;
    std::function<void(ResetRun&)> arrange;
    TJobResult result;
};

TEST(ResetLine, ResetIsLetHighOnEveryWayOut)
{
    const WayOut ways[] = {
        {"verified", [](ResetRun&) {}, TJobResult::Verified},
        {"a difference", [](ResetRun& run) { run.board.SetStuckBit(0, 0); }, TJobResult::Differences},
        {"a stop",
         [](ResetRun& run) {
             run.frontEnd.duringStatus = [&run](const std::string& text) {
                 if (text == "Writing, please wait...") run.stop = true;
             };
         },
         TJobResult::Stopped},
        {"no answer after the erase",
         [](ResetRun& run) {
             int falls = 0;
             run.frontEnd.duringResetMove = [&run, falls](bool high) mutable {
                 if (!high && ++falls == 3) run.board.StopEchoingAfter(0);
             };
         },
         TJobResult::NoAnswer},
        {"an exception",
         [](ResetRun& run) {
             run.frontEnd.duringStatus = [](const std::string& text) {
                 if (text == "Writing, please wait...") throw std::runtime_error("out of memory");
             };
         },
         TJobResult::Verified /* not returned */},
    };
    for (const Path path : {Path::ModemLines, Path::Ft232r}) {
        for (const WayOut& way : ways) {
            SCOPED_TRACE(PathName(path));
            SCOPED_TRACE(way.name);
            ResetRun run(path, Wiring::TxdBreakLow, TResetWiring::Txd);
            way.arrange(run);
            if (std::string(way.name) == "an exception") EXPECT_THROW(run.Write(), std::runtime_error);
            else EXPECT_EQ(run.Write(), way.result);
            EXPECT_TRUE(run.board.ResetIsHigh());
            EXPECT_FALSE(run.board.IsConnected());
            ASSERT_FALSE(run.board.ResetEdges().empty());
            // Let high after the last instruction went out.
            EXPECT_EQ(run.board.ResetEdges().back().beforeInstruction, run.board.Instructions().size());
        }
    }
}

// The board's own RESET, seen through its port: on TXD the chip takes the
// clock only 20 ms after RESET fell, a fall with the clock high is a fault,
// and with JP2 (the board's own wiring) TXD goes nowhere.
TEST(ResetLine, TheBoardsResetFollowsTxdAsWired)
{
    const std::array<std::uint8_t, 4> enable = {0xAC, 0x53, 0x00, 0x00};
    {
        BoardFixture f;
        f.board.SetResetWiring(Wiring::TxdBreakLow);
        EXPECT_TRUE(f.board.ResetIsHigh()); // TXD idle: the chip runs
        f.port->SetBreak(true);
        EXPECT_FALSE(f.board.ResetIsHigh());
        f.time.Advance(10000000);
        EXPECT_NE(f.Send(enable), 0x00); // too soon: the data line idles high
        EXPECT_TRUE(f.board.Instructions().empty());
        f.time.Advance(10000000);
        f.Send(enable);
        ASSERT_EQ(f.board.Instructions().size(), 1u);
        EXPECT_TRUE(f.board.Instructions()[0].executed);
        f.port->SetRts(false); // the clock high
        f.port->SetBreak(false);
        f.port->SetBreak(true);
        ASSERT_EQ(f.board.Violations().size(), 1u);
        EXPECT_EQ(f.board.Violations()[0].kind, SimulatedBoard::Violation::Kind::ResetWithClockHigh);
        EXPECT_EQ(f.board.ResetEdges().size(), 3u);
    }
    {
        BoardFixture f;
        f.board.SetResetWiring(Wiring::TxdBreakHigh);
        EXPECT_FALSE(f.board.ResetIsHigh()); // TXD idle holds it low
        f.port->SetBreak(true);
        EXPECT_TRUE(f.board.ResetIsHigh());
    }
    {
        BoardFixture f; // JP2 in PROG
        f.port->SetBreak(true);
        f.port->SetBreak(false);
        EXPECT_TRUE(f.board.ResetEdges().empty());
        f.Send(enable);
        ASSERT_EQ(f.board.Instructions().size(), 1u);
        EXPECT_TRUE(f.board.Instructions()[0].executed);
    }
}

// The simulated board that a "sim" port names is wired as the job assumes.
TEST(ResetLine, ASimulatedPortIsWiredAsTheSettingsSay)
{
    for (const char* target : {"sim:tiny2313", "sim-ft232r:tiny2313"}) {
        for (const TResetWiring wiring : {TResetWiring::Txd, TResetWiring::InvertedTxd}) {
            SCOPED_TRACE(target);
            const JobClock clock;
            TLoadSettings settings;
            settings.PortTargets["COM3"] = target;
            settings.Reset = wiring;
            AnsweringFrontEnd frontEnd;
            TDelayLoop delay;
            const std::vector<std::uint8_t> flash = Image(kFlashText);
            TLoadJob job(settings, frontEnd, delay);
            EXPECT_EQ(job.Write("COM3", {&flash, "f.hex", nullptr, {}}), TJobResult::Verified);
            EXPECT_TRUE(frontEnd.prompts.empty());
            EXPECT_EQ(frontEnd.LastStatus(), "Verify ok, programming successfull!");
        }
    }
}

} // namespace
