// The command line's parts without a process: its options as the field
// writes them, and what the terminal prints for the Load job.

#include "avr_chips.h"
#include "chip_list.h"
#include "cli_options.h"
#include "scratch_files.h"
#include "job_types.h"
#include "platform/manual_time.h"
#include "terminal_front_end.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace {

TCliParse Parse(std::vector<std::string> args)
{
    args.insert(args.begin(), "tarnwick-cli");
    std::vector<const char*> argv;
    for (const std::string& arg : args) argv.push_back(arg.c_str());
    return ParseCommandLine(static_cast<int>(argv.size()), argv.data());
}

TEST(CliOptions, PortAndPartAsTheFieldWritesThem)
{
    const struct {
        std::vector<std::string> args;
        std::string port;
        const char* part; // the chip's name, or null for none
    } cases[] = {
        {{"-P", "COM2", "write", "a.hex"}, "COM2", nullptr},
        {{"--port", "sim:t2313:f.bin", "write", "a.hex"}, "sim:t2313:f.bin", nullptr},
        {{"--port=/dev/ttyUSB0", "info"}, "/dev/ttyUSB0", nullptr},
        {{"-p", "t2313", "erase"}, "", "ATtiny2313"},
        {{"-p", "ATtiny2313", "erase"}, "", "ATtiny2313"},
        {{"-p", "attiny4313", "erase"}, "", "ATtiny4313"},
        {{"-p", "m328p", "erase"}, "", "ATmega328P"},
        {{"--part=t85", "erase"}, "", "ATtiny85"},
        {{"--part=2313", "erase"}, "", "AT90S2313"},
        {{"-p", "90s2313", "erase"}, "", "AT90S2313"},
        {{"-p", "at90s8515", "erase"}, "", "AT90S8515"},
        {{"-p", "AT90S1200", "-P", "sim", "read", "x.hex"}, "sim", "AT90S1200"},
        {{"-P", "sim", "write", "--eeprom", "d.eep"}, "sim", nullptr},
        {{"-P", "sim", "read", "f.hex", "--eeprom=d.eep"}, "sim", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args[1]);
        const TCliParse parse = Parse(c.args);
        ASSERT_TRUE(parse.Options) << parse.Error;
        EXPECT_EQ(parse.Options->Port, c.port);
        if (c.part) {
            ASSERT_NE(parse.Options->Part, nullptr);
            EXPECT_STREQ(parse.Options->Part->Name, c.part);
        } else {
            EXPECT_EQ(parse.Options->Part, nullptr);
        }
    }
}

TEST(CliOptions, RefusalsSayWhatWentWrong)
{
    const struct {
        std::vector<std::string> args;
        const char* said;
    } cases[] = {
        {{"-p", "COM1", "write", "a.hex"}, "the port is -P: -P COM1"},
        {{"-p", "/dev/ttyUSB0", "write", "a.hex"}, "the port is -P"},
        {{"-p", "sim:tiny2313", "write", "a.hex"}, "the port is -P"},
        {{"-p", "sim", "write", "a.hex"}, "the port is -P"},
        {{"-p", "m329x", "write", "a.hex"}, "is no chip this board programs"},
        {{"-p", "", "write", "a.hex"}, "is no chip this board programs"},
        {{"-P", "", "write", "a.hex"}, "needs a port"},
        {{"-n", "verify", "a.hex"}, "--dry-run goes with write alone"},
        {{"info", "a.hex"}, "info takes no file"},
        {{"erase", "a.hex"}, "erase takes no file"},
        {{"read"}, "read takes one HEX file for the flash, --eeprom FILE, or both"},
        {{"write", "a.hex", "--eeprom", "a.hex"}, "need files of their own"},
        {{"erase", "--eeprom", "a.eep"}, "--eeprom goes with write, verify and read"},
        {{"--eeprom", "", "write"}, "--eeprom needs a HEX file"},
        {{"flash", "a.hex"}, "unknown command flash"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.said);
        const TCliParse parse = Parse(c.args);
        EXPECT_FALSE(parse.Options);
        EXPECT_NE(parse.Error.find(c.said), std::string::npos) << parse.Error;
    }
}

TEST(CliOptions, FuseValuesAsTheFieldWritesThem)
{
    const struct {
        std::vector<std::string> args;
        TFuseValues writes;
        bool unsafe;
    } cases[] = {
        {{"fuses"}, {}, false},
        {{"fuses", "--low", "0xE2"}, {{0xE2, {}, {}, {}}}, false},
        {{"--high=0XD9", "-P", "sim", "fuses"}, {{{}, 0xD9, {}, {}}}, false},
        {{"fuses", "--ext", "255", "--lock", "0xfc"}, {{{}, {}, 0xFF, 0xFC}}, false},
        {{"fuses", "--low=0", "--high", "0x59", "--unsafe-fuses"}, {{0x00, 0x59, {}, {}}}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.back());
        const TCliParse parse = Parse(c.args);
        ASSERT_TRUE(parse.Options) << parse.Error;
        EXPECT_EQ(parse.Options->Command, TCliCommand::Fuses);
        EXPECT_EQ(parse.Options->FuseWrites, c.writes);
        EXPECT_EQ(parse.Options->UnsafeFuses, c.unsafe);
    }
}

TEST(CliOptions, FuseRefusalsSayWhatWentWrong)
{
    const struct {
        std::vector<std::string> args;
        const char* said;
    } cases[] = {
        {{"fuses", "--low", "0x100"}, "--low \"0x100\" refused: a byte, 0x00 to 0xFF or 0 to 255"},
        {{"fuses", "--high", "D9"}, "--high \"D9\" refused"},
        {{"fuses", "--ext", "0x"}, "--ext \"0x\" refused"},
        {{"fuses", "--lock", "-1"}, "--lock \"-1\" refused"},
        {{"fuses", "--low"}, "--low needs a value"},
        {{"--low", "0xE2", "write", "a.hex"}, "--low, --high, --ext, --lock and --unsafe-fuses go with fuses"},
        {{"--unsafe-fuses", "erase"}, "go with fuses"},
        {{"fuses", "--unsafe-fuses"}, "--unsafe-fuses goes with a value to write"},
        {{"fuses", "x.hex"}, "fuses takes no file"},
        {{"fuses", "--eeprom", "d.eep"}, "--eeprom goes with write, verify and read"},
        {{"-n", "fuses", "--low", "0xE2"}, "--dry-run goes with write alone"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.said);
        const TCliParse parse = Parse(c.args);
        EXPECT_FALSE(parse.Options);
        EXPECT_NE(parse.Error.find(c.said), std::string::npos) << parse.Error;
    }
}

TEST(CliOptions, HelpListsEveryOptionAndCommand)
{
    const std::string usage = UsageText();
    for (const char* named : {"-P, --port", "-p, --part", "-y, --yes", "-n, --dry-run", "-v, --verbose", "-q, --quiet",
                              "--eeprom", "EESAVE", "--trace", "--hold-us", "--hold-us auto", "--words", "--help", "--version", " write ", " verify ", " read ",
                              " erase ", " info ", " chips ", " fuses ", "--low V, --high V, --ext V, --lock V", "--unsafe-fuses",
                              "64 usage or a fuse value refused", "sim:CHIP:FILE", "TARNWICK_PORT"})
        EXPECT_NE(usage.find(named), std::string::npos) << named;
}

// The statuses of a stop name the signals this system has, and no other.
TEST(CliOptions, HelpNamesOnlyTheSignalsTheSystemHas)
{
    const std::string usage = UsageText();
    EXPECT_NE(usage.find("130"), std::string::npos);
    EXPECT_NE(usage.find("SIGTERM"), std::string::npos);
#ifdef SIGHUP
    EXPECT_NE(usage.find("129/"), std::string::npos);
    EXPECT_NE(usage.find("SIGHUP"), std::string::npos);
#else
    // On Windows 129 is a closed console, and Ctrl-Break has a status too.
    EXPECT_NE(usage.find("129/"), std::string::npos);
    EXPECT_NE(usage.find("closing the console"), std::string::npos);
    EXPECT_NE(usage.find("/149 "), std::string::npos);
    EXPECT_EQ(usage.find("SIGHUP"), std::string::npos);
#endif
#ifdef SIGPIPE
    EXPECT_NE(usage.find("141/"), std::string::npos);
    EXPECT_NE(usage.find("SIGPIPE"), std::string::npos);
#else
    EXPECT_EQ(usage.find("141"), std::string::npos);
    EXPECT_EQ(usage.find("SIGPIPE"), std::string::npos);
#endif
}

TEST(ChipList, ListsEveryChipOnALineWithItsFigures)
{
    const std::string list = ChipListText();
    EXPECT_EQ(static_cast<std::size_t>(std::count(list.begin(), list.end(), '\n')), AvrChips().size() + 2);
    for (const TAvrChip& chip : AvrChips()) {
        // Chips that share a signature have a line each.
        std::size_t at = list.find("\n" + SignatureText(chip.Signature));
        std::string line;
        for (; at != std::string::npos; at = list.find("\n" + SignatureText(chip.Signature), at + 1)) {
            line = list.substr(at + 1, list.find('\n', at + 1) - at - 1);
            if (line.find(std::string("  ") + chip.Name) != std::string::npos) break;
        }
        ASSERT_NE(at, std::string::npos) << chip.Name;
        EXPECT_NE(line.find(" " + std::to_string(chip.FlashWords()) + " "), std::string::npos) << line;
    }
    EXPECT_NE(list.find("\n1E 91 0A     1024    16     128      3  ATtiny2313, ATtiny2313A\n"), std::string::npos) << list;
    EXPECT_NE(list.find("\n1E 91 01     1024     -     128      0  AT90S2313\n"), std::string::npos) << list;
}

// A terminal front end writing into memory files, fed `input`.
class Terminal {
public:
    explicit Terminal(TTerminalFrontEnd::Choices choices, const std::string& input = {})
    {
        std::fputs(input.c_str(), in_.Get());
        std::rewind(in_.Get());
        frontEnd = std::make_unique<TTerminalFrontEnd>(choices, in_.Get(), out_.Get(), err_.Get());
    }

    std::string Out() const { return out_.Contents(); }
    std::string Err() const { return err_.Contents(); }

    std::unique_ptr<TTerminalFrontEnd> frontEnd;

private:
    ScratchStream in_{"tarnwick-terminal-in"}, out_{"tarnwick-terminal-out"}, err_{"tarnwick-terminal-err"};
};

TEST(TerminalFrontEnd, PromptsTakeOnlyTheirAnswersAndAskAgain)
{
    const struct {
        const char* input;
        bool goesOn;
        int asked;
    } cases[] = {
        {"\n", true, 1},
        {"y\n", true, 1},
        {" YES \r\n", true, 1},
        {"n\n", false, 1},
        {"No\n", false, 1},
        {"cancel\nn\n", false, 2},
        {"cancel\n", false, 2}, // then end of input: a cancel
        {"ok\nsure\n\n", true, 3},
        {"", false, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        Terminal terminal({}, c.input);
        EXPECT_EQ(terminal.frontEnd->Confirm("Move JP2"), c.goesOn);
        const std::string out = terminal.Out();
        EXPECT_EQ(out.rfind("Move JP2\n[Enter = go on, n = cancel] ", 0), 0u) << out;
        int asked = 1;
        for (auto at = out.find("Please answer"); at != std::string::npos; at = out.find("Please answer", at + 1))
            ++asked;
        EXPECT_EQ(asked, c.asked) << out;
    }
}

// Answering every prompt at once does not answer this one; only "yes"
// typed out goes on.
TEST(TerminalFrontEnd, AnUnsafePromptTakesOnlyYesEvenWithEveryPromptAnswered)
{
    const struct {
        const char* input;
        bool goesOn;
    } cases[] = {{"yes\n", true}, {" YES\n", true}, {"\n", false}, {"y\n", false}, {"", false}, {"no\n", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        TTerminalFrontEnd::Choices choices;
        choices.AnswerPrompts = true;
        Terminal terminal(choices, c.input);
        EXPECT_TRUE(terminal.frontEnd->Confirm("Move JP2"));
        EXPECT_EQ(terminal.frontEnd->ConfirmUnsafe("RSTDISBL"), c.goesOn);
        EXPECT_EQ(terminal.Out().rfind("RSTDISBL\n[type yes to go on; anything else cancels] ", 0), 0u) << terminal.Out();
    }
}

TEST(TerminalFrontEnd, AStatusThatRepeatsIsPrintedOnce)
{
    Terminal terminal({});
    for (const char* text : {"Writing, please wait...", "Writing, please wait...", "Programming ok",
                             "Writing, please wait...", "Writing, please wait..."})
        terminal.frontEnd->SetStatusText(text);
    EXPECT_EQ(terminal.Out(), "Writing, please wait...\nProgramming ok\nWriting, please wait...\n");
}

TEST(TerminalFrontEnd, DifferencesShowAddressAndBytesInFileOrderThenACount)
{
    Terminal terminal({});
    // A word's low byte (the file's first) travels in bits 8-15.
    terminal.frontEnd->ReportDifference(0x0005, 0x65C3, 0x0AC0, 0xFFFF);
    terminal.frontEnd->ReportDifference(0x0123, 0xFFFF, 0x5AFF, 0xFF00); // the file names only the low byte
    for (std::uint16_t word = 0x200; word < 0x200 + 11; ++word) terminal.frontEnd->ReportDifference(word, 0, 1, 0xFFFF);
    terminal.frontEnd->SetStatusText("There were differences, programming failed");
    const std::string out = terminal.Out();
    EXPECT_EQ(out.rfind("Difference at word 0x0005 (byte 0x0000A): chip 65 C3, file 0A C0\n"
                        "Difference at word 0x0123 (byte 0x00246): chip FF FF, file 5A --\n",
                        0),
              0u)
        << out;
    EXPECT_NE(out.find("Difference at word 0x0207"), std::string::npos);
    EXPECT_EQ(out.find("Difference at word 0x0208"), std::string::npos); // the eleventh is counted only
    EXPECT_NE(out.find("... and 3 more words differ\nThere were differences, programming failed\n"), std::string::npos)
        << out;
}

TEST(TerminalFrontEnd, QuietKeepsErrorsWarningsAndDifferences)
{
    TTerminalFrontEnd::Choices quiet;
    quiet.Quiet = true;
    quiet.DrawProgress = true;
    Terminal terminal(quiet);
    terminal.frontEnd->SetStatusText("Writing, please wait...");
    terminal.frontEnd->SetProgress(50);
    terminal.frontEnd->ChipFound("AT90S2313 (1E 91 01), 1024 words, byte-wise");
    terminal.frontEnd->SetErrorText("Line 3: Address out of range");
    terminal.frontEnd->ReportDifference(1, 2, 3, 0xFFFF);
    terminal.frontEnd->Warn("Communication failure");
    terminal.frontEnd->Finish(false);
    EXPECT_EQ(terminal.Out(), "Line 3: Address out of range\n"
                              "Difference at word 0x0001 (byte 0x00002): chip 00 02, file 00 03\n");
    EXPECT_EQ(terminal.Err(), "tarnwick-cli: Communication failure\n");
}

TEST(TerminalFrontEnd, TheProgressBarEndsAtOneHundredWhenTheJobCompleted)
{
    for (const bool completed : {true, false}) {
        SCOPED_TRACE(completed);
        TTerminalFrontEnd::Choices choices;
        choices.DrawProgress = true;
        Terminal terminal(choices);
        terminal.frontEnd->SetProgress(0);
        terminal.frontEnd->SetProgress(96); // where a one-record file's last step leaves it
        terminal.frontEnd->Finish(completed);
        const std::string err = terminal.Err();
        ASSERT_FALSE(err.empty());
        EXPECT_EQ(err.back(), '\n');
        EXPECT_EQ(err.find("100%") != std::string::npos, completed) << err;
    }
}

// The lines a terminal shows once `written` has gone to it: a carriage
// return goes back to the start of the line, and what it writes then
// covers what was there; blanks at a line's end do not show.
std::vector<std::string> ScreenLines(const std::string& written)
{
    std::vector<std::string> lines(1);
    std::size_t column = 0;
    for (const char c : written) {
        if (c == '\n') {
            lines.emplace_back();
            column = 0;
        } else if (c == '\r') {
            column = 0;
        } else {
            std::string& line = lines.back();
            if (column < line.size()) line[column] = c;
            else line += c;
            ++column;
        }
    }
    for (std::string& line : lines) line.erase(line.find_last_not_of(' ') + 1);
    if (lines.back().empty()) lines.pop_back();
    return lines;
}

// Standard output and standard error on one screen: a pass's bar ends,
// full, on its own line before the text that says how the pass went, and
// stays below the texts that announce work or report a fault on the way.
TEST(TerminalFrontEnd, APassesBarEndsBeforeItsVerdict)
{
    platform::ManualTime time; // the bars' clocks read 0:00
    platform::SetTimeSource(&time);
    const std::string bar100 = "[" + std::string(40, '#') + "] 100%  0:00";
    const struct {
        const char* what;
        std::vector<std::pair<const char*, int>> steps; // a status text, or (nullptr) a progress position
        bool completed;
        std::vector<std::string> shown;
    } cases[] = {
        {"written and verified",
         {{"Writing, please wait...", 0}, {nullptr, 0}, {nullptr, 60}, {nullptr, 98}, {"Programming ok", 0},
          {"Verifying...", 0}, {nullptr, 0}, {nullptr, 97}, {"Verify ok, programming successfull!", 0}},
         true,
         {"Writing, please wait...", bar100, "Programming ok", "Verifying...", bar100,
          "Verify ok, programming successfull!"}},
        {"a fault on the way",
         {{"Writing, please wait...", 0}, {nullptr, 0}, {nullptr, 50}},
         false,
         {"Writing, please wait...", "Line 0: Chip detection failed.", "[" + std::string(20, '#') + std::string(20, ' ') + "]  50%  0:00"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const ScratchStream screen("tarnwick-screen");
        TTerminalFrontEnd::Choices choices;
        choices.DrawProgress = true;
        TTerminalFrontEnd terminal(choices, stdin, screen.Get(), screen.Get());
        for (const auto& [text, position] : c.steps) {
            if (text) terminal.SetStatusText(text);
            else terminal.SetProgress(position);
        }
        if (!c.completed) terminal.SetErrorText("Line 0: Chip detection failed.");
        terminal.Finish(c.completed);
        const std::string written = screen.Contents();
        EXPECT_EQ(ScreenLines(written), c.shown) << written;
    }
    platform::SetTimeSource(nullptr);
}

// The bar's line says how long the pass has run and how long its rest
// takes: from the pass's announced waits until the bar has moved enough
// to tell, then from the pace the bar went at (a slow adapter included).
TEST(TerminalFrontEnd, TheBarSaysTheTimeGoneAndLeft)
{
    constexpr std::uint64_t kSecond = 1000000000;
    const struct {
        const char* what;
        std::uint64_t announcedNs; // 0: no pass announced
        std::uint64_t afterNs;
        int position;
        const char* shown;
    } cases[] = {
        {"announced, just begun", 40 * kSecond, kSecond / 2, 1, "   1%  0:00, about 0:39 left"},
        {"announced, under way", 40 * kSecond, 20 * kSecond, 25, "  25%  0:20, about 1:00 left"},
        {"slower than announced", 40 * kSecond, 50 * kSecond, 50, "  50%  0:50, about 0:50 left"},
        {"not announced", 0, 10 * kSecond, 20, "  20%  0:10, about 0:40 left"},
        {"not announced, just begun", 0, kSecond / 2, 1, "   1%  0:00"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        platform::ManualTime time;
        platform::SetTimeSource(&time);
        TTerminalFrontEnd::Choices choices;
        choices.DrawProgress = true;
        Terminal terminal(choices);
        if (c.announcedNs) terminal.frontEnd->PassBegins("Reading the flash", c.announcedNs, 100000);
        terminal.frontEnd->SetProgress(0);
        time.Advance(c.afterNs);
        terminal.frontEnd->SetProgress(c.position);
        const std::vector<std::string> lines = ScreenLines(terminal.Err());
        platform::SetTimeSource(nullptr);
        ASSERT_FALSE(lines.empty());
        const std::string& line = lines.back();
        EXPECT_EQ(line.substr(line.find(']') + 1), c.shown) << line;
        // Said once, before the bar.
        EXPECT_EQ(terminal.Out().find("Reading the flash takes about 40 s") != std::string::npos, c.announcedNs != 0)
            << terminal.Out();
    }
}

// A write's time said before the port opened counts the modem lines: the
// pass says its own again only where it reads otherwise (an FT232R).
TEST(TerminalFrontEnd, APassSaysItsTimeAgainOnlyWhereItReadsOtherwise)
{
    constexpr std::uint64_t kMinute = 60ull * 1000000000;
    const struct {
        std::uint64_t saidBeforeNs;
        std::uint64_t passNs;
        bool saidAgain;
    } cases[] = {
        {0, 3 * kMinute, true},
        {4 * kMinute + 10000000000ull, 4 * kMinute - 10000000000ull, false}, // both "about 4 min"
        {4 * kMinute, 3 * kMinute, true},
    };
    for (const auto& c : cases) {
        TTerminalFrontEnd::Choices choices;
        choices.JobTimeSaidNs = c.saidBeforeNs;
        Terminal terminal(choices);
        terminal.frontEnd->PassBegins("Writing and verifying the flash", c.passNs, 100000);
        EXPECT_EQ(terminal.Out().find("Writing and verifying the flash takes about") != std::string::npos, c.saidAgain)
            << c.saidBeforeNs << " then " << c.passNs << ": " << terminal.Out();
    }
}

// The job's prompts name the windows' OK; on the terminal it is Enter.
TEST(TerminalFrontEnd, PromptsSayEnterWhereTheWindowsSayOk)
{
    for (const char* prompt : {load_text::kRunJumper, load_text::kProgJumper, load_text::kProgJumperToRead,
                               load_text::kProgJumperToWriteEeprom, load_text::kProgJumperToReadFuses,
                               load_text::kProgJumperToWriteFuses, load_text::kReloadJumper}) {
        SCOPED_TRACE(prompt);
        Terminal terminal({}, "\n");
        EXPECT_TRUE(terminal.frontEnd->Confirm(prompt));
        const std::string out = terminal.Out();
        EXPECT_EQ(out.find("OK"), std::string::npos) << out;
        EXPECT_NE(out.find("press Enter"), std::string::npos) << out;
    }
    EXPECT_EQ(TTerminalFrontEnd::TerminalPrompt("press OK, then press OK"), "press Enter, then press Enter");
}

// On a simulated board there is no jumper: each prompt says so, and the
// first one suggests --yes.
TEST(TerminalFrontEnd, PromptsForASimulatedBoardSayNoJumperNeedsMoving)
{
    TTerminalFrontEnd::Choices choices;
    choices.SimulatedBoard = true;
    Terminal terminal(choices, "\n\n");
    EXPECT_TRUE(terminal.frontEnd->Confirm("Move JP2 to PROG position"));
    EXPECT_TRUE(terminal.frontEnd->Confirm("Move JP2 to RUN position"));
    EXPECT_EQ(terminal.Out(), "Move JP2 to PROG position\n"
                              "(A simulated board: no jumper needs moving. --yes answers every prompt at once.)\n"
                              "[Enter = go on, n = cancel] \n"
                              "Move JP2 to RUN position\n"
                              "(A simulated board: no jumper needs moving.)\n"
                              "[Enter = go on, n = cancel] \n");
}

TEST(TerminalFrontEnd, VerboseNamesEachInstructionAsTheDecodeScriptDoes)
{
    TTerminalFrontEnd::Choices verbose;
    verbose.Verbose = true;
    Terminal terminal(verbose);
    TInstructionWatcher* watcher = terminal.frontEnd->InstructionWatcher();
    ASSERT_NE(watcher, nullptr);
    watcher->InstructionExchanged({0xAC, 0x53, 0x00, 0x00}, {0xFF, 0xAC, 0x53, 0x00}, false);
    watcher->InstructionExchanged({0x48, 0x00, 0x03, 0x5A}, {0x00, 0x48, 0x00, 0x03}, true);
    watcher->InstructionExchanged({0x20, 0x01, 0x02, 0x00}, {0x00, 0x20, 0x01, 0x7E}, false);
    watcher->InstructionExchanged({0x4D, 0x00, 0x01, 0x00}, {0x00, 0x4D, 0x00, 0x01}, true);
    watcher->InstructionExchanged({0xAC, 0xA0, 0x00, 0xE2}, {0x00, 0xAC, 0xA0, 0x00}, true);
    watcher->InstructionExchanged({0x58, 0x08, 0x00, 0x00}, {0x00, 0x58, 0x08, 0xD9}, true);
    EXPECT_EQ(terminal.Out(), "AC 53 00 00  answer FF AC 53 00  Programming enable\n"
                              "48 00 03 5A  answer 00 48 00 03  Load Program Memory Page, high byte at offset 0x0003: 5A\n"
                              "20 01 02 00  answer 00 20 01 7E  Read Program Memory, low byte of word 0x0102: 7E\n"
                              "4D 00 01 00  answer 00 4D 00 01  Load Extended Address Byte: 01\n"
                              "AC A0 00 E2  answer 00 AC A0 00  Write Fuse bits: E2\n"
                              "58 08 00 00  answer 00 58 08 D9  Read Fuse High bits: D9\n");
    EXPECT_EQ(Terminal({}).frontEnd->InstructionWatcher(), nullptr);
}

} // namespace
