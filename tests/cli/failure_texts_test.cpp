// What the command line says after a failure, on the simulated board: what
// to check, in the words of the board and the cable, and what the chip
// holds, after the job's own texts.

#include "answering_front_end.h"
#include "board_as_port.h"
#include "failure_advice.h"
#include "job_clock.h"
#include "job_images.h"
#include "load_job.h"
#include "sim/simulated_board.h"
#include "sim/simulated_chips.h"
#include "terminal_front_end.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// A folder of its own for the test, removed with what it holds.
class ScratchFolder {
public:
    ScratchFolder()
    {
        char name[] = "/tmp/tarnwick-failure-texts-XXXXXX";
        path_ = ::mkdtemp(name) ? name : "";
    }
    ~ScratchFolder()
    {
        if (!path_.empty() && std::system(("rm -rf '" + path_ + "'").c_str()) != 0) ADD_FAILURE() << path_;
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    const std::string& Path() const { return path_; }
    void Write(const std::string& name, const std::string& bytes) const
    {
        std::ofstream(path_ + "/" + name, std::ios::binary) << bytes;
    }

private:
    std::string path_;
};

// The terminal's two streams, kept in memory.
class Screen {
public:
    Screen() : out_(::open_memstream(&outText_, &outSize_)), err_(::open_memstream(&errText_, &errSize_)) {}
    ~Screen()
    {
        std::fclose(out_);
        std::fclose(err_);
        std::free(outText_);
        std::free(errText_);
    }
    Screen(const Screen&) = delete;
    Screen& operator=(const Screen&) = delete;

    std::FILE* Out() { return out_; }
    std::FILE* Err() { return err_; }
    std::string Text()
    {
        std::fflush(out_);
        std::fflush(err_);
        return std::string(outText_, outSize_) + std::string(errText_, errSize_);
    }

private:
    char* outText_ = nullptr;
    std::size_t outSize_ = 0;
    char* errText_ = nullptr;
    std::size_t errSize_ = 0;
    std::FILE* out_;
    std::FILE* err_;
};

const std::string kImage = Records({{0x0000, Counting(16, 0x10)}});

struct FailureCase {
    const char* what;
    const char* chip;
    std::function<void(SimulatedBoard&, const ScratchFolder&)> prepare;
    const char* command; // write, verify, read, info
    TJobResult result;
    std::vector<std::string> said; // each somewhere in what the terminal shows
    std::vector<std::string> notSaid;
};

// The job as tarnwick-cli runs it with --yes on COM1, and what it adds.
std::string RunOnTheTerminal(const FailureCase& c, TJobResult& result)
{
    ScratchFolder folder;
    JobClock clock;
    SimulatedBoard board(*FindSimulatedChip(c.chip));
    if (c.prepare) c.prepare(board, folder);
    BoardAsPort com1(board);
    Screen screen;
    TTerminalFrontEnd::Choices choices;
    choices.AnswerPrompts = true;
    TTerminalFrontEnd terminal(choices, stdin, screen.Out(), screen.Err());
    TDelayLoop delay;
    TLoadJob job(TLoadSettings{}, terminal, delay);
    const std::vector<std::uint8_t> image(kImage.begin(), kImage.end());
    const std::string command = c.command;
    std::vector<std::uint8_t> flash;
    TFuseValues fuses;
    if (command == "write") result = job.Write("COM1", {&image, "a.hex", nullptr, ""});
    else if (command == "verify") result = job.VerifyImages("COM1", {&image, "a.hex", nullptr, ""});
    else if (command == "read") result = job.Read("COM1", 1024, flash, "read.hex");
    else result = job.ReadFuses("COM1", fuses);
    terminal.Finish(false);
    std::string text = screen.Text();
    const TJobSeen seen{terminal.ChipAnswered(), terminal.LinkFaultSeen(), job.ChipState(), terminal.LockText()};
    for (const std::string& line : AdviceAfterJob(result, seen))
        text += line + "\n";
    return text;
}

// A locked chip whose lock byte is in its fuse file: low, high, extended
// fuse and the lock byte, 0xFC with lock bits 1 and 2 programmed.
void LockThroughTheFuseFile(SimulatedBoard& board, const ScratchFolder& folder)
{
    folder.Write("flash.bin.fuses", std::string("\x64\xDF\xFF\xFC", 4));
    ASSERT_TRUE(board.AttachFlashFile(folder.Path() + "/flash.bin"));
    ASSERT_TRUE(board.IsLocked());
}

void JumperInRun(SimulatedBoard& board, const ScratchFolder&) { board.SetJumper(SimulatedBoard::Jumper::Run); }

TEST(FailureTexts, EachFailureSaysWhatToCheckAndWhatTheChipHolds)
{
    const std::vector<std::string> jumperPowerCable = {"JP2", "power", "cable"};
    const FailureCase cases[] = {
        {"info with JP2 in RUN", "tiny4313", JumperInRun, "info", TJobResult::NoAnswer,
         {"Communication failure", "JP2 in PROG", "the board's power", "the cable", "a slow clock",
          "Nothing was erased or written: the chip holds what it held"},
         {"is erased"}},
        {"write with JP2 in RUN", "tiny4313", JumperInRun, "write", TJobResult::NoAnswer,
         {"Communication failure", "JP2 in PROG", "the board's power", "the cable", "a slow clock",
          "Nothing was erased"},
         {"is erased and"}},
        {"write to a chip that stops answering", "tiny4313",
         [](SimulatedBoard& board, const ScratchFolder&) { board.StopEchoingAfter(10); }, "write",
         TJobResult::Differences,
         {"Communications error", "The chip stopped answering on the way", "the cable", "power", "JP2",
          "write again"},
         {"Nothing was erased", "lock"}},
        {"read of a dead chip", "tiny4313", [](SimulatedBoard& board, const ScratchFolder&) { board.SetDead(true); },
         "read", TJobResult::NoAnswer,
         {"Communication failure", "JP2 in PROG", "the board's power", "the cable", "a slow clock",
          "the chip holds what it held"},
         {}},
        {"verify of a locked ATtiny4313", "tiny4313", LockThroughTheFuseFile, "verify", TJobResult::Differences,
         {"there were differences", "lock byte reads 0xFC", "LB1 and LB2 are programmed",
          "A Chip Erase clears the lock bits"},
         {}},
        {"read of a locked ATtiny4313", "tiny4313", LockThroughTheFuseFile, "read", TJobResult::FlashRead,
         {"Read ok", "lock byte reads 0xFC", "A Chip Erase clears the lock bits"},
         {}},
        {"verify of a locked AT90S2313", "90s2313",
         [](SimulatedBoard& board, const ScratchFolder&) { board.SetLocked(true); }, "verify",
         TJobResult::Differences,
         {"signature reads 00 01 02", "LB1 and LB2 programmed", "A Chip Erase clears the lock bits"},
         {}},
        {"verify of an unlocked chip that differs", "tiny4313",
         [](SimulatedBoard& board, const ScratchFolder&) { board.MutableFlash()[0] = 0x00; }, "verify",
         TJobResult::Differences,
         {"there were differences"},
         {"lock", "JP2"}},
    };
    for (const FailureCase& c : cases) {
        SCOPED_TRACE(c.what);
        TJobResult result{};
        const std::string text = RunOnTheTerminal(c, result);
        EXPECT_EQ(result, c.result) << text;
        for (const std::string& said : c.said) EXPECT_NE(text.find(said), std::string::npos) << said << "\n" << text;
        for (const std::string& notSaid : c.notSaid)
            EXPECT_EQ(text.find(notSaid), std::string::npos) << notSaid << "\n" << text;
    }
}

TEST(FailureTexts, APortThatCannotBeOpenedSaysWhatToCheck)
{
    ScratchFolder dev;
    dev.Write("ttyUSB0", "");
    const struct {
        const char* target;
        std::vector<std::string> said; // empty: nothing to add
    } cases[] = {
        {"ftdi", {"FT232R cable plugged in", "lsusb", "0403:6001", "packaging/70-tarnwick-ftdi.rules", "-P ftdi:SERIAL"}},
        {"ftdi:A50285BI", {"lsusb", "70-tarnwick-ftdi.rules"}},
        {"ttyUSB0", {"Did you mean " + dev.Path() + "/ttyUSB0?"}},
        {"USB0", {"Did you mean " + dev.Path() + "/ttyUSB0?"}},
        {"ttyUSB1", {}},
        {"/dev/ttyUSB7", {}},
        {"sim:tiny9999", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.target);
        const std::string advice = PortAdvice(c.target, dev.Path());
        EXPECT_EQ(advice.empty(), c.said.empty()) << advice;
        for (const std::string& said : c.said) EXPECT_NE(advice.find(said), std::string::npos) << said << "\n" << advice;
    }
}

// The advice goes after the job's own reason, on standard error.
TEST(FailureTexts, ThePortsAdviceFollowsTheReason)
{
    Screen screen;
    TTerminalFrontEnd::Choices choices;
    choices.PortAdvice = PortAdvice("ftdi");
    TTerminalFrontEnd terminal(choices, stdin, screen.Out(), screen.Err());
    terminal.PortNotOpened("Unable to open ftdi", "ftdi: device not found");
    const std::string text = screen.Text();
    const auto reason = text.find("tarnwick-cli: ftdi: device not found\n");
    const auto advice = text.find("tarnwick-cli: Check: is the FT232R cable plugged in?");
    ASSERT_NE(reason, std::string::npos) << text;
    ASSERT_NE(advice, std::string::npos) << text;
    EXPECT_LT(reason, advice);
}

} // namespace
