// The line trace of a Load: that sigrok's decoders read in it exactly what
// an independent board model received, and that a trace which cannot be
// written leaves the Load as it was (the recorder has tests of its own).
// sigrok-cli is the reader here, not our own code; scripts/setup.sh --test
// installs it, and without it these tests fail.

#include "answering_front_end.h"
#include "board_as_port.h"
#include "board_behind_ft232r.h"
#include "job_clock.h"
#include "hex_decode.h"
#include "hex_record_text.h"
#include "instruction_names.h"
#include "line_trace.h"
#include "trace_text.h"
#include "platform/manual_time.h"
#include "load_job.h"
#include "pty_pair.h"
#include "recording_port.h"
#include "scratch_files.h"
#include "stderr_capture.h"
#include "sim/simulated_board.h"
#include "sim/simulated_chips.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

using Bytes4 = std::array<std::uint8_t, 4>;

const std::string kVerifyOk = "Verify ok, programming successfull!";
const std::string kNoAnswer = "(Communication failure)";

// `name` in this program's own scratch folder, which goes when it ends.
fs::path TempPath(const std::string& name)
{
    static const ScratchFolder folder("tarnwick-trace");
    return folder / name;
}

std::string Fixture(const std::string& name) { return std::string(TARNWICK_FIXTURES_DIR) + "/" + name; }

// Runs `command` through the shell; its standard output (and error, when
// the command says 2>&1) and its exit status.
int RunCommand(const std::string& command, std::string& output)
{
    output.clear();
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return -1;
    char chunk[4096];
    while (const std::size_t n = std::fread(chunk, 1, sizeof chunk, pipe)) output.append(chunk, n);
    const int status = ::pclose(pipe);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// What a Load did, as the operator and the board can tell.
struct LoadOutcome {
    std::vector<std::string> statuses;
    std::vector<Bytes4> received; // the instructions the board took in
    std::vector<std::uint8_t> flash;
    bool operator==(const LoadOutcome&) const = default;
};

// A whole Load through the job, every prompt answered at once, on a
// simulated board that COM1 hands out through the program's one opener,
// recording the lines into `tracePath` when one is given, on a clock of
// its own. A warning shows among the statuses in brackets.
LoadOutcome RunLoad(const std::string& fixture, const std::function<void(SimulatedBoard&)>& fault = {},
                    const std::string& tracePath = {})
{
    LoadOutcome outcome;
    {
        const JobClock clock;
        SimulatedBoard board;
        if (fault) fault(board);
        const BoardAsPort com1(board);
        TLoadSettings settings;
        settings.PortTargets["COM1"] = "sim";
        settings.TracePath = tracePath;
        AnsweringFrontEnd frontEnd;
        TDelayLoop delay;
        TLoadJob(settings, frontEnd, delay).Load("COM1", fixture);
        outcome.statuses = frontEnd.statuses;
        for (const std::string& warning : frontEnd.warnings) outcome.statuses.push_back("(" + warning + ")");
        for (const auto& instruction : board.Instructions()) outcome.received.push_back(instruction.bytes);
        outcome.flash = board.Flash();
    }
    return outcome;
}

struct DecodedByte {
    std::uint8_t mosi;
    std::uint8_t miso;
};

std::uint8_t HexByte(const std::string& text) { return static_cast<std::uint8_t>(std::stoul(text, nullptr, 16)); }

// The value of `"key": "value"` in one line of sigrok's JSON trace.
std::string JsonField(const std::string& line, const std::string& key)
{
    const std::string opener = "\"" + key + "\": \"";
    const std::size_t at = line.find(opener);
    if (at == std::string::npos) return {};
    const std::size_t start = at + opener.size();
    return line.substr(start, line.find('"', start) - start);
}

// The bytes that sigrok's SPI decoder, in mode 0, finds in `trace`.
void DecodeWithSigrok(const fs::path& trace, std::vector<DecodedByte>& bytes)
{
    std::string output;
    const int status = RunCommand("sigrok-cli -I vcd -i '" + trace.string()
                                      + "' -P spi:clk=SCK:mosi=MOSI:miso=MISO:cpol=0:cpha=0"
                                        " -A spi=mosi-data:miso-data --protocol-decoder-jsontrace 2>&1",
                                  output);
    ASSERT_EQ(status, 0) << "sigrok-cli could not decode the trace (scripts/setup.sh --test installs it):\n" << output;
    std::vector<std::uint8_t> mosi;
    std::vector<std::uint8_t> miso;
    std::istringstream lines(output);
    for (std::string line; std::getline(lines, line);) {
        if (JsonField(line, "ph") != "B") continue;
        const std::string row = JsonField(line, "tid");
        if (row == "MOSI data") mosi.push_back(HexByte(JsonField(line, "name")));
        if (row == "MISO data") miso.push_back(HexByte(JsonField(line, "name")));
    }
    ASSERT_EQ(mosi.size(), miso.size());
    bytes.clear();
    for (std::size_t i = 0; i < mosi.size(); ++i) bytes.push_back({mosi[i], miso[i]});
}

std::vector<Bytes4> SentInFours(const std::vector<DecodedByte>& bytes)
{
    std::vector<Bytes4> instructions(bytes.size() / 4);
    for (std::size_t i = 0; i < instructions.size() * 4; ++i) instructions[i / 4][i % 4] = bytes[i].mosi;
    return instructions;
}

// --- Read by sigrok -------------------------------------------------------------

class TracedFixture : public ::testing::TestWithParam<const char*> {};

TEST_P(TracedFixture, SigrokDecodesWhatTheBoardReceivedAndTheFlashItWrote)
{
    const fs::path trace = TempPath(std::string(GetParam()) + ".vcd");
    const LoadOutcome load = RunLoad(Fixture(GetParam()), {}, trace.string());
    ASSERT_EQ(load.statuses.back(), kVerifyOk);

    std::vector<DecodedByte> bytes;
    ASSERT_NO_FATAL_FAILURE(DecodeWithSigrok(trace, bytes));
    fs::remove(trace);
    ASSERT_EQ(bytes.size() % 4, 0u);
    EXPECT_EQ(SentInFours(bytes), load.received);

    // The flash that the decoded writes make of an erased chip, and the
    // chip's answers: the echo of each second byte during the third, and
    // in the fourth byte of each read the byte that flash holds.
    std::vector<std::uint8_t> rebuilt(load.flash.size(), 0xFF);
    const std::size_t words = rebuilt.size() / 2;
    std::size_t writes = 0;
    std::size_t reads = 0;
    for (std::size_t i = 0; i + 3 < bytes.size(); i += 4) {
        const std::uint8_t code = bytes[i].mosi;
        const std::size_t word = (bytes[i + 1].mosi << 8 | bytes[i + 2].mosi) % words;
        const std::size_t address = word * 2 + ((code & 0x08) ? 1 : 0);
        EXPECT_EQ(bytes[i + 2].miso, bytes[i + 1].mosi) << "echo of instruction " << i / 4;
        if (code == 0x40 || code == 0x48) {
            rebuilt[address] &= bytes[i + 3].mosi;
            ++writes;
        }
        if (code == 0x20 || code == 0x28) {
            EXPECT_EQ(bytes[i + 3].miso, rebuilt[address]) << "read of byte " << address;
            ++reads;
        }
    }
    EXPECT_GT(writes, 0u);
    EXPECT_EQ(reads, writes);
    EXPECT_EQ(hextest::FirstDifference(rebuilt, hextest::DecodeWellFormedFile(Fixture(GetParam()))), std::nullopt);
}

// The clock's edges in a trace, in microseconds: its changes after the
// levels at the open ($dumpvars).
std::vector<std::uint64_t> ClockEdgesUs(const std::string& trace)
{
    std::vector<std::uint64_t> edges;
    std::uint64_t now = 0;
    std::istringstream lines(Body(trace));
    std::string line;
    while (std::getline(lines, line) && line != "$end") {
    }
    while (std::getline(lines, line)) {
        if (!line.empty() && line[0] == '#') now = std::stoull(line.substr(1));
        else if (line == "0!" || line == "1!") edges.push_back(now);
    }
    return edges;
}

// Through an adapter that clocks the lines from a buffer, the trace is
// written from its stream: sigrok reads the same instructions in it, and
// each clock edge stands at its byte's time, a whole number of the
// adapter's ticks (a level at least the 100 us hold) after the one before.
TEST(LineTrace, AStreamIsRecordedEdgeByEdgeAtEachBytesTime)
{
    const fs::path trace = TempPath("ft232r.vcd");
    std::vector<Bytes4> received;
    {
        const JobClock clock;
        SimulatedBoard board;
        BoardBehindFt232r com1(board);
        TLoadSettings settings;
        settings.TracePath = trace.string();
        AnsweringFrontEnd frontEnd;
        TDelayLoop delay;
        TLoadJob(settings, frontEnd, delay).Load("COM1", Fixture("blink.hex"));
        ASSERT_EQ(frontEnd.LastStatus(), kVerifyOk);
        for (const auto& instruction : board.Instructions()) received.push_back(instruction.bytes);
    }
    std::vector<DecodedByte> bytes;
    ASSERT_NO_FATAL_FAILURE(DecodeWithSigrok(trace, bytes));
    EXPECT_EQ(SentInFours(bytes), received);
    const std::vector<std::uint64_t> edges = ClockEdgesUs(ReadText(trace));
    fs::remove(trace);
    ASSERT_EQ(edges.size(), received.size() * 32 * 2);
    std::uint64_t shortest = UINT64_MAX;
    for (std::size_t i = 1; i < edges.size(); ++i) shortest = std::min(shortest, edges[i] - edges[i - 1]);
    EXPECT_GE(shortest, 100u);
    EXPECT_LT(shortest, 110u); // one tick of the adapter's clock, not a USB round trip
}

INSTANTIATE_TEST_SUITE_P(Fixtures, TracedFixture, ::testing::Values("blink.hex", "odddata.hex", "table.hex"),
                         [](const auto& info) {
                             std::string name = info.param;
                             return name.substr(0, name.find('.'));
                         });

// On a cable that drives RESET from TXD, RESET is a fourth signal: sigrok
// shows it beside the others and still reads the instructions the board
// received, and the decode script lists each of RESET's moves at the time
// the board saw it, on the modem lines and from an FT232R's stream alike.
TEST(LineTrace, ACableThatDrivesResetIsRecordedWithItsMoves)
{
    for (const bool throughFt232r : {false, true}) {
        SCOPED_TRACE(throughFt232r ? "FT232R" : "modem lines");
        const fs::path trace = TempPath(throughFt232r ? "reset-ft232r.vcd" : "reset.vcd");
        std::vector<Bytes4> received;
        std::vector<SimulatedBoard::ResetEdge> edges;
        {
            const JobClock clock;
            SimulatedBoard board(*FindSimulatedChip("tiny2313"));
            board.SetResetWiring(SimulatedBoard::ResetWiring::TxdBreakLow);
            std::optional<BoardAsPort> modem;
            std::optional<BoardBehindFt232r> adapter;
            if (throughFt232r) adapter.emplace(board);
            else modem.emplace(board);
            TLoadSettings settings;
            settings.TracePath = trace.string();
            settings.Reset = TResetWiring::Txd;
            AnsweringFrontEnd frontEnd;
            TDelayLoop delay;
            TLoadJob(settings, frontEnd, delay).Load("COM1", Fixture("blink.hex"));
            ASSERT_EQ(frontEnd.LastStatus(), kVerifyOk);
            ASSERT_TRUE(frontEnd.prompts.empty());
            for (const auto& instruction : board.Instructions()) received.push_back(instruction.bytes);
            edges = board.ResetEdges();
        }
        std::string shown;
        ASSERT_EQ(RunCommand("sigrok-cli -I vcd -i '" + trace.string() + "' --show 2>&1", shown), 0) << shown;
        EXPECT_NE(shown.find("- RESET: logic"), std::string::npos) << shown;
        EXPECT_NE(shown.find("- TXD: logic"), std::string::npos) << shown;
        std::vector<DecodedByte> bytes;
        ASSERT_NO_FATAL_FAILURE(DecodeWithSigrok(trace, bytes));
        EXPECT_EQ(SentInFours(bytes), received);

        std::string output;
        ASSERT_EQ(RunCommand("bash '" TARNWICK_SCRIPTS_DIR "/decode-trace.sh' '" + trace.string() + "' 2>&1", output), 0)
            << output;
        fs::remove(trace);
        struct Move {
            bool high;
            std::int64_t us;
        };
        std::vector<Move> moves;
        std::istringstream lines(output);
        for (std::string line; std::getline(lines, line);)
            if (const std::size_t at = line.find("  RESET "); at != std::string::npos)
                moves.push_back({line.substr(at + 8) == "high", std::llround(std::stod(line) * 1000)});
        ASSERT_EQ(moves.size(), edges.size()) << output;
        // The trace counts from the open, and the line's time is read a
        // clock reading apart from the board's (each a microsecond on the
        // test's clock).
        const std::int64_t openUs = static_cast<std::int64_t>(edges.front().atNs / 1000) - moves.front().us;
        for (std::size_t i = 0; i < edges.size(); ++i) {
            EXPECT_EQ(moves[i].high, edges[i].high) << i;
            EXPECT_NEAR(static_cast<double>(moves[i].us),
                        static_cast<double>(static_cast<std::int64_t>(edges[i].atNs / 1000) - openUs), 3.0)
                << i;
        }
        EXPECT_TRUE(moves.back().high); // let high at the end
    }
}

TEST(LineTrace, DecodeScriptListsEachInstructionWithTheChipsAnswer)
{
    const fs::path trace = TempPath("script.vcd");
    const LoadOutcome load = RunLoad(Fixture("blink.hex"), {}, trace.string());
    std::string output;
    const int status = RunCommand("bash '" TARNWICK_SCRIPTS_DIR "/decode-trace.sh' '" + trace.string() + "' 2>&1", output);
    fs::remove(trace);
    ASSERT_EQ(status, 0) << output;

    // "   0.003 ms  AC 53 00 00  answer FF AC 53 00  Programming enable"
    std::istringstream lines(output);
    std::size_t count = 0;
    double lastMs = -1;
    for (std::string line; std::getline(lines, line); ++count) {
        SCOPED_TRACE(line);
        std::istringstream fields(line);
        double ms = 0;
        std::string unit, answerWord, name;
        std::string sent[4], answer[4];
        fields >> ms >> unit >> sent[0] >> sent[1] >> sent[2] >> sent[3] >> answerWord >> answer[0] >> answer[1]
            >> answer[2] >> answer[3];
        std::getline(fields >> std::ws, name);
        ASSERT_EQ(unit, "ms");
        ASSERT_EQ(answerWord, "answer");
        ASSERT_LT(count, load.received.size());
        EXPECT_GT(ms, lastMs);
        lastMs = ms;
        const Bytes4& received = load.received[count];
        for (int i = 0; i < 4; ++i) EXPECT_EQ(HexByte(sent[i]), received[i]);
        EXPECT_EQ(answer[2], sent[1]);
        const std::map<std::uint8_t, std::string> names = {
            {0x30, "Read Signature Byte "},
            {0x48, "Write Program Memory, high byte of word 0x"}, {0x40, "Write Program Memory, low byte of word 0x"},
            {0x28, "Read Program Memory, high byte of word 0x"}, {0x20, "Read Program Memory, low byte of word 0x"}};
        if (received[0] == 0xAC) {
            EXPECT_EQ(name, received[1] == 0x53 ? "Programming enable" : "Chip erase");
        } else {
            ASSERT_TRUE(names.count(received[0]));
            EXPECT_EQ(name.rfind(names.at(received[0]), 0), 0u);
            // Ends with the byte written, or the byte the chip sent back; the
            // last signature byte also names the device.
            const std::string value = received[0] == 0x30 && received[2] == 2
                                          ? "01 (Atmel AT90S2313)"
                                          : ((received[0] & 0x20) ? answer[3] : sent[3]);
            EXPECT_EQ(name.substr(name.size() - value.size()), value);
        }
    }
    EXPECT_EQ(count, load.received.size());
}

// --- Every way a Load ends --------------------------------------------------------

struct Ending {
    const char* name;
    std::function<void(SimulatedBoard&)> fault;
    std::string lastStatus;
};

TEST(LineTrace, EveryWayALoadEndsLeavesItsResultAndACompleteTrace)
{
    const Ending endings[] = {
        {"verified", {}, kVerifyOk},
        {"a stuck bit", [](SimulatedBoard& b) { b.SetStuckBit(5, 3); }, "There were differences, programming failed"},
        {"the echo lost", [](SimulatedBoard& b) { b.StopEchoingAfter(9); }, ""},
        {"the plug pulled", [](SimulatedBoard& b) { b.UnplugAfter(20); }, ""},
        {"no chip answering", [](SimulatedBoard& b) { b.SetJumper(SimulatedBoard::Jumper::Run); }, kNoAnswer},
    };
    for (const Ending& ending : endings) {
        SCOPED_TRACE(ending.name);
        const LoadOutcome untraced = RunLoad(Fixture("blink.hex"), ending.fault);
        if (!ending.lastStatus.empty()) {
            ASSERT_EQ(untraced.statuses.back(), ending.lastStatus);
        }

        const fs::path trace = TempPath("ending.vcd");
        EXPECT_EQ(RunLoad(Fixture("blink.hex"), ending.fault, trace.string()), untraced);

        std::vector<DecodedByte> bytes;
        ASSERT_NO_FATAL_FAILURE(DecodeWithSigrok(trace, bytes));
        const std::string text = ReadText(trace);
        fs::remove(trace);
        if (untraced.received.empty()) {
            // In RUN the chip ignores the clock: the trace shows what was
            // sent, Programming Enable and Chip Erase, and MISO idling high.
            ASSERT_EQ(bytes.size(), 8u);
            EXPECT_EQ(SentInFours(bytes), (std::vector<Bytes4>{{0xAC, 0x53, 0, 0}, {0xAC, 0x80, 0, 0}}));
            for (const DecodedByte& b : bytes) EXPECT_EQ(b.miso, 0xFF);
        } else {
            EXPECT_EQ(bytes.size(), untraced.received.size() * 4);
            EXPECT_EQ(SentInFours(bytes), untraced.received);
        }
        // Closed with the port: the last line is the stamp of the close.
        ASSERT_GT(text.size(), 2u);
        EXPECT_EQ(text.back(), '\n');
        EXPECT_EQ(text[text.rfind('\n', text.size() - 2) + 1], '#');
    }
}

// --- A trace that cannot be written ------------------------------------------------

// While the object lives, a regular file grows to `bytes` and no further:
// a write beyond fails (EFBIG) as it would on a full disk, and the signal
// that would end the program for it is ignored.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) : handler_(std::signal(SIGXFSZ, SIG_IGN))
    {
        ::getrlimit(RLIMIT_FSIZE, &before_);
        rlimit limited = before_;
        limited.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &limited);
    }
    ~FileSizeLimit()
    {
        ::setrlimit(RLIMIT_FSIZE, &before_);
        std::signal(SIGXFSZ, handler_);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    rlimit before_{};
    void (*handler_)(int);
};

struct Unwritable {
    const char* name;
    std::function<std::string()> makePath;
    const char* reason;
    bool fullDisk = false; // writes end at a few KiB
};

TEST(LineTrace, AnUnwritableTraceLeavesTheLoadAsItWasAndIsSaidOnce)
{
    const LoadOutcome untraced = RunLoad(Fixture("blink.hex"));
    ASSERT_EQ(untraced.statuses.back(), kVerifyOk);
    const fs::path folder = TempPath("folder");
    const fs::path missing = TempPath("missing");
    const fs::path fifo = TempPath("fifo");
    const fs::path limited = TempPath("limited.vcd");
    const Unwritable cases[] = {
        {"a folder", [&] { fs::create_directory(folder); return folder.string(); }, "Is a directory"},
        {"a missing folder", [&] { return (missing / "trace.vcd").string(); }, "No such file or directory"},
        // Root may write almost anywhere, but sysfs creates no files.
        {"no permission", [] { return std::string("/sys/kernel/tarnwick-trace.vcd"); }, "Permission denied"},
        // Opens, then a write fails: the first full buffer ends it.
        {"a full disk", [&] { return limited.string(); }, "File too large", true},
        {"a pipe nobody reads", [&] { ::mkfifo(fifo.c_str(), 0600); return fifo.string(); }, "not a regular file"},
        {"a device", [] { return std::string("/dev/full"); }, "not a regular file"},
    };
    for (const Unwritable& unwritable : cases) {
        SCOPED_TRACE(unwritable.name);
        const std::string path = unwritable.makePath();
        StderrCapture capture;
        std::optional<FileSizeLimit> fullDisk;
        if (unwritable.fullDisk) fullDisk.emplace(4096);
        const LoadOutcome traced = RunLoad(Fixture("blink.hex"), {}, path);
        fullDisk.reset();
        const std::string said = capture.Release();
        EXPECT_EQ(traced, untraced);
        EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
        EXPECT_NE(said.find(path), std::string::npos) << said;
        EXPECT_NE(said.find(unwritable.reason), std::string::npos) << said;
    }
    EXPECT_TRUE(fs::is_empty(folder));
    EXPECT_FALSE(fs::exists(missing));
    EXPECT_EQ(fs::file_size(limited), 4096u);
    fs::remove(folder);
    fs::remove(fifo);
    fs::remove(limited);
}

// --- A trace that must not be written ------------------------------------------------

// A copy of `fixture` in the scratch folder, to be named as the trace.
fs::path CopyOfFixture(const std::string& fixture, const std::string& name)
{
    const fs::path copy = TempPath(name);
    fs::copy_file(Fixture(fixture), copy, fs::copy_options::overwrite_existing);
    return copy;
}

TEST(LineTrace, ATraceNamingTheImageLeavesItIntactAndTheLoadAsItWas)
{
    const fs::path image = CopyOfFixture("blink.hex", "image.hex");
    const std::string original = ReadText(image);
    const fs::path hardLink = TempPath("image-link.hex");
    const fs::path symbolicLink = TempPath("image-symlink.hex");
    fs::create_hard_link(image, hardLink);
    fs::create_symlink(image, symbolicLink);
    const std::string ways[] = {image.string(), hardLink.string(), symbolicLink.string(),
                                (image.parent_path() / "." / image.filename()).string()};
    const LoadOutcome untraced = RunLoad(image.string());
    ASSERT_EQ(untraced.statuses.back(), kVerifyOk);
    for (const std::string& trace : ways) {
        SCOPED_TRACE(trace);
        // The job names its image as a file the trace may not touch.
        StderrCapture capture;
        LoadOutcome traced = RunLoad(image.string(), {}, trace);
        const std::string said = capture.Release();
        EXPECT_EQ(said, "Tarnwick 1.00a: no trace written to " + trace
                            + ": it is a file of the job or of the simulated board\n");
        EXPECT_EQ(ReadText(image), original);
        // Said on the status line as well, for a window's operator; that
        // line aside, programmed and verified as without a trace.
        const std::string statusSaid = "No trace written: " + trace + " and " + image.string()
                                       + " are one file: the trace would replace a file of the job";
        const auto status = std::find(traced.statuses.begin(), traced.statuses.end(), statusSaid);
        ASSERT_NE(status, traced.statuses.end());
        traced.statuses.erase(status);
        EXPECT_EQ(traced, untraced);
    }
    fs::remove(symbolicLink);
    fs::remove(hardLink);
    fs::remove(image);
}

// The simulated board's files, and an EEPROM image beside the flash's, as
// a window's job would meet them through TARNWICK_TRACE: each is left as
// it was, the status line says why, and the Load still verifies.
TEST(LineTrace, ATraceNamingAFileOfTheBoardOrTheEepromImageLeavesIt)
{
    const fs::path flash = TempPath("board.bin");
    const std::string blink = ReadText(Fixture("blink.hex"));
    const std::vector<std::uint8_t> image(blink.begin(), blink.end());
    const fs::path eepromImage = TempPath("eeprom.hex");
    std::ofstream(eepromImage, std::ios::binary) << ":0100000042BD\n:00000001FF\n";
    const std::string eepromText = ReadText(eepromImage);
    const std::vector<std::uint8_t> eeprom(eepromText.begin(), eepromText.end());
    TLoadSettings settings;
    settings.PortTargets["COM1"] = "sim:tiny2313:" + flash.string();
    const auto load = [&](const std::string& trace) {
        settings.TracePath = trace;
        AnsweringFrontEnd frontEnd;
        TDelayLoop delay;
        const JobClock clock;
        const TJobResult result = TLoadJob(settings, frontEnd, delay)
                                      .Write("COM1", {&image, Fixture("blink.hex"), &eeprom, eepromImage.string()});
        EXPECT_EQ(result, TJobResult::Verified);
        return frontEnd.statuses;
    };
    load({}); // the board makes its files
    for (const fs::path& spared : {flash, fs::path(flash.string() + ".eeprom"), fs::path(flash.string() + ".fuses"),
                                   eepromImage}) {
        SCOPED_TRACE(spared);
        const std::string before = ReadText(spared);
        StderrCapture capture;
        const std::vector<std::string> statuses = load(spared.string());
        EXPECT_NE(capture.Release().find("no trace written to " + spared.string()), std::string::npos);
        EXPECT_EQ(ReadText(spared), before);
        const auto said = std::find_if(statuses.begin(), statuses.end(), [&](const std::string& status) {
            return status.rfind("No trace written: " + spared.string() + " and ", 0) == 0;
        });
        EXPECT_NE(said, statuses.end());
    }
    for (const fs::path& file : {flash, fs::path(flash.string() + ".eeprom"), fs::path(flash.string() + ".fuses"),
                                 eepromImage})
        fs::remove(file);
}

TEST(LineTrace, ATraceBesideTheImageIsWrittenAnew)
{
    // Another file is no image, even with the same text, and a file of
    // that name that does not exist yet is no image either.
    const fs::path image = CopyOfFixture("table.hex", "beside.hex");
    const fs::path twin = CopyOfFixture("table.hex", "twin.vcd");
    const fs::path absent = TempPath("absent.vcd");
    platform::ManualTime time;
    platform::SetTimeSource(&time);
    for (const fs::path& trace : {twin, absent}) {
        SCOPED_TRACE(trace);
        SimulatedBoard board;
        auto connection = board.Connect();
        platform::SerialPort* const unrecorded = connection.get();
        auto port = RecordLines(std::move(connection), trace.string(), "COM1", {image.string()});
        EXPECT_NE(port.get(), unrecorded); // recorded
        port.reset();
        const std::string text = ReadText(trace);
        EXPECT_EQ(text.rfind("$date ", 0), 0u); // the twin's own text is gone
        EXPECT_EQ(Body(text), "#0\n$dumpvars\n0!\n0\"\nx#\n1%\n1&\nx'\n$end\n#1\n");
        fs::remove(trace);
    }
    platform::SetTimeSource(nullptr);
    fs::remove(image);
}

TEST(LineTrace, ATraceNamingATerminalIsNeverOpenedNorWritten)
{
    PtyPair pty;
    ASSERT_FALSE(pty.slavePath.empty());
    ASSERT_EQ(::fcntl(pty.master, F_SETFL, O_NONBLOCK), 0);
    {
        SimulatedBoard board;
        auto connection = board.Connect();
        platform::SerialPort* const unrecorded = connection.get();
        StderrCapture capture;
        auto port = RecordLines(std::move(connection), pty.slavePath, "COM1", {});
        const std::string said = capture.Release();
        EXPECT_EQ(port.get(), unrecorded);
        EXPECT_EQ(said, "Tarnwick 1.00a: no trace written to " + pty.slavePath + ": not a regular file\n");
        port->SetRts(false);
        port->SetDtr(false);
    }
    // A terminal whose other end was never opened has nothing to read; one
    // that was opened and closed again reads EIO.
    char byte = 0;
    EXPECT_EQ(::read(pty.master, &byte, 1), -1);
    EXPECT_EQ(errno, EAGAIN);
}

} // namespace

namespace {

// The decode script and the command line's -v give every instruction the
// same words: a Load of flash and EEPROM on a page chip, traced, decoded,
// and each line's text compared with DescribeInstruction.
TEST(LineTrace, DecodeScriptNamesInstructionsAsTheCommandLineDoes)
{
    const fs::path trace = TempPath("names.vcd");
    const std::string flashText = hextest::Record(0x00, 0x0000, {0x0A, 0xC0, 0x0F, 0xC0}) + "\n:00000001FF\n";
    const std::string eepromText = hextest::Record(0x00, 0x0005, {0x42, 0x43}) + "\n:00000001FF\n";
    const std::vector<std::uint8_t> flash(flashText.begin(), flashText.end());
    const std::vector<std::uint8_t> eeprom(eepromText.begin(), eepromText.end());
    {
        const JobClock clock;
        SimulatedBoard board(*FindSimulatedChip("tiny2313"));
        const BoardAsPort com1(board);
        TLoadSettings settings;
        settings.PortTargets["COM1"] = "sim";
        settings.TracePath = trace.string();
        AnsweringFrontEnd frontEnd;
        TDelayLoop delay;
        ASSERT_EQ(TLoadJob(settings, frontEnd, delay).Write("COM1", {&flash, "f.hex", &eeprom, "e.eep"}),
                  TJobResult::Verified);
    }
    std::string output;
    const int status = RunCommand("bash '" TARNWICK_SCRIPTS_DIR "/decode-trace.sh' '" + trace.string() + "' 2>&1", output);
    fs::remove(trace);
    ASSERT_EQ(status, 0) << output;
    std::istringstream lines(output);
    std::set<std::uint8_t> codes;
    for (std::string line; std::getline(lines, line);) {
        SCOPED_TRACE(line);
        // "   0.003 ms  AC 53 00 00  answer FF AC 53 00  Programming enable"
        const std::size_t from = line.find(" ms  ");
        ASSERT_NE(from, std::string::npos);
        const std::string text = line.substr(from + 5);
        TInstructionBytes sent{}, answer{};
        for (std::size_t i = 0; i < 4; ++i) {
            sent[i] = HexByte(text.substr(3 * i, 2));
            answer[i] = HexByte(text.substr(20 + 3 * i, 2));
        }
        codes.insert(sent[0]);
        if (sent[0] == 0x30 && sent[2] == 2) continue; // the script adds sigrok's device name where it knows it
        EXPECT_EQ(text, DescribeInstruction(sent, answer, true));
    }
    EXPECT_EQ(codes, (std::set<std::uint8_t>{0xAC, 0x30, 0x40, 0x48, 0x4C, 0x20, 0x28, 0xC0, 0xA0}));
}

} // namespace
