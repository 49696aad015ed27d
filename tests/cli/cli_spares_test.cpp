// What tarnwick-cli spares, run as a process on the simulated board: files
// it must not overwrite, a locked chip it must not erase, and a stop that
// came before anything went out.

#include "cli_process.h"
#include "scratch_files.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace fs = std::filesystem;

namespace {

const std::string kFixtures = TARNWICK_FIXTURES_DIR;

class CliSparesTest : public ::testing::Test {
protected:
    fs::path Path(const std::string& name) const { return dir_ / name; }
    std::string Board() const { return "sim:" + Path("flash.bin").string(); }
    std::vector<std::string> Env() const { return {"TARNWICK_COM1=" + Board()}; }
    CliRun Cli(const std::vector<std::string>& args) const { return RunCli(args, Env()); }

    const ScratchFolder scratch_{"tarnwick-cli-spares"};
    const fs::path dir_ = scratch_.Path();
};

// Two names of one file for the flash and the EEPROM of a read: the
// second output would replace the first.
TEST_F(CliSparesTest, AReadIntoOneFileUnderTwoNamesIsRefusedAndTheFileKept)
{
    fs::create_directories(Path("sub"));
    std::ofstream(Path("x.hex")) << "kept";
    const struct {
        std::string flash;
        std::string eeprom;
    } cases[] = {
        {Path("x.hex").string(), (dir_ / "." / "x.hex").string()},
        {Path("x.hex").string(), (dir_ / "sub" / ".." / "x.hex").string()},
        {Path("new.hex").string(), (dir_ / "." / "new.hex").string()}, // not there yet
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.eeprom);
        const CliRun run = Cli({"-y", "read", c.flash, "--eeprom", c.eeprom});
        EXPECT_EQ(run.status, 64) << run.err;
        EXPECT_NE(run.err.find("are one file"), std::string::npos) << run.err;
    }
    EXPECT_EQ(ReadWhole(Path("x.hex")), "kept");
    EXPECT_FALSE(fs::exists(Path("new.hex")));
}

// The board keeps its EEPROM and fuses in files beside its flash file; a
// read never writes its output over any of them.
TEST_F(CliSparesTest, AReadOntoTheBoardsOwnFilesIsRefusedAndTheBoardStillOpens)
{
    ASSERT_EQ(Cli({"-y", "-P", Board(), "info"}).status, 0); // the board makes its files
    for (const std::string beside : {".eeprom", ".fuses"}) {
        SCOPED_TRACE(beside);
        const fs::path own = Path("flash.bin" + beside);
        const std::string before = ReadWhole(own);
        for (const std::vector<std::string>& args :
             {std::vector<std::string>{"-y", "read", "--eeprom", own.string()},
              std::vector<std::string>{"-y", "read", Path("f.hex").string(), "--eeprom", own.string()}}) {
            const CliRun run = Cli(args);
            EXPECT_EQ(run.status, 4) << run.err;
            EXPECT_NE(run.err.find("it is the job's own file"), std::string::npos) << run.err;
            EXPECT_EQ(ReadWhole(own), before);
        }
    }
    EXPECT_EQ(Cli({"-y", "info"}).status, 0);
}

// A read's output named like the board's flash file before either exists,
// the one by its full path and the other by its bare name in the working
// folder: the read would replace the file the board just made. Refused,
// and no file is made.
TEST_F(CliSparesTest, AReadOntoTheBoardsFlashFileNotThereYetIsRefusedUnderARelativeName)
{
    const fs::path flash = Path("new.bin");
    const fs::path before = fs::current_path();
    fs::current_path(dir_); // the program starts in it
    const CliRun run = Cli({"-y", "-P", "sim:" + flash.string(), "read", "new.bin"});
    fs::current_path(before);
    EXPECT_EQ(run.status, 4) << run.err;
    EXPECT_NE(run.err.find("it is the job's own file"), std::string::npos) << run.err;
    EXPECT_FALSE(fs::exists(flash));
}

// A trace named like a file of the job or of the board would replace it:
// refused before the port opens, naming both, and the file kept. A read's
// output not there yet is not created either.
TEST_F(CliSparesTest, ATraceNamedLikeAFileOfTheJobOrOfTheBoardIsRefusedAndTheFileKept)
{
    ASSERT_EQ(Cli({"-y", "-P", Board(), "info"}).status, 0); // the board makes its files
    const std::string image = Path("image.hex").string();
    const std::string eeprom = Path("eeprom.hex").string();
    fs::copy_file(kFixtures + "/blink.hex", image);
    std::ofstream(eeprom) << ":0100000042BD\n:00000001FF\n";
    std::ofstream(Path("old.hex")) << "old";
    const std::string ft232rBoard = "sim-ft232r:" + Path("ft.bin").string();
    ASSERT_EQ(Cli({"-y", "-P", ft232rBoard, "info"}).status, 0);
    const struct {
        const char* what;
        std::vector<std::string> args;
        fs::path file; // the file spared
        std::string trace;
    } cases[] = {
        {"the image written", {"write", image}, image, image},
        {"the EEPROM image written", {"write", image, "--eeprom", eeprom}, eeprom, eeprom},
        {"the image verified", {"verify", image}, image, (dir_ / "." / "image.hex").string()},
        {"a read's output", {"read", Path("old.hex").string()}, Path("old.hex"), Path("old.hex").string()},
        {"a read's EEPROM output",
         {"read", Path("f.hex").string(), "--eeprom", Path("old.hex").string()},
         Path("old.hex"),
         (dir_ / "sub" / ".." / "old.hex").string()},
        {"a read's output not there yet", {"read", Path("new.hex").string()}, Path("new.hex"),
         (dir_ / "." / "new.hex").string()},
        {"the board's flash", {"erase"}, Path("flash.bin"), Path("flash.bin").string()},
        {"the board's EEPROM", {"info"}, Path("flash.bin.eeprom"), Path("flash.bin.eeprom").string()},
        {"the board's fuses", {"info"}, Path("flash.bin.fuses"), Path("flash.bin.fuses").string()},
        {"the FT232R board's flash", {"-P", ft232rBoard, "erase"}, Path("ft.bin"), Path("ft.bin").string()},
        {"the FT232R board's fuses", {"-P", ft232rBoard, "info"}, Path("ft.bin.fuses"), Path("ft.bin.fuses").string()},
    };
    fs::create_directories(Path("sub"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const bool existed = fs::exists(c.file);
        const std::string before = ReadWhole(c.file);
        for (const bool fromEnvironment : {false, true}) {
            SCOPED_TRACE(fromEnvironment ? "TARNWICK_TRACE" : "--trace");
            std::vector<std::string> args = {"-y"};
            std::vector<std::string> env = Env();
            if (fromEnvironment) env.push_back("TARNWICK_TRACE=" + c.trace);
            else args.insert(args.end(), {"--trace", c.trace});
            args.insert(args.end(), c.args.begin(), c.args.end());
            const CliRun run = RunCli(args, env);
            EXPECT_EQ(run.status, 64) << run.out << run.err;
            EXPECT_NE(run.err.find(c.trace + " and "), std::string::npos) << run.err;
            EXPECT_NE(run.err.find(" are one file: the trace would replace a file of the"), std::string::npos)
                << run.err;
            EXPECT_EQ(fs::exists(c.file), existed);
            EXPECT_EQ(ReadWhole(c.file), before);
        }
    }
    // A trace of its own is still written.
    const CliRun traced = Cli({"-y", "--trace", Path("own.vcd").string(), "write", image});
    EXPECT_EQ(traced.status, 0) << traced.out << traced.err;
    EXPECT_EQ(ReadWhole(Path("own.vcd")).rfind("$date ", 0), 0u);
}

// A chip the simulated board does not know is refused with the names it
// knows, before any file is made for it.
TEST_F(CliSparesTest, ASimulatedChipTheBoardDoesNotKnowIsRefusedAndNoFileMade)
{
    const fs::path before = fs::current_path();
    fs::current_path(dir_);
    for (const std::string& port : std::vector<std::string>{"sim:m168", "sim-ft232r:m168", "sim:attiny26:" + Path("f.bin").string()}) {
        SCOPED_TRACE(port);
        const CliRun run = Cli({"-y", "-P", port, "info"});
        EXPECT_EQ(run.status, 64) << run.out << run.err;
        EXPECT_NE(run.err.find("no such chip on the simulated board"), std::string::npos) << run.err;
        EXPECT_NE(run.err.find("tiny85"), std::string::npos) << run.err;
        EXPECT_EQ(run.out.find("PROG"), std::string::npos) << run.out; // refused before the prompts
    }
    fs::current_path(before);
    EXPECT_TRUE(fs::is_empty(dir_));
}

// The modem lines asked for on a port that has none to clock one call at
// a time: refused before the port opens, whichever way they were asked.
TEST_F(CliSparesTest, TheModemLinesOnAPortWithoutThemAreRefused)
{
    for (const std::string& port :
         std::vector<std::string>{"sim-ft232r", "sim-ft232r:" + Path("ft.bin").string(), "ftdi", "ftdi:A12345"}) {
        SCOPED_TRACE(port);
        const CliRun option = Cli({"-y", "-P", port, "--lines", "modem", "info"});
        EXPECT_EQ(option.status, 64) << option.out << option.err;
        EXPECT_NE(option.err.find(port + " is "), std::string::npos) << option.err;
        EXPECT_NE(option.err.find("the modem lines were asked for"), std::string::npos) << option.err;
        const CliRun variable = RunCli({"-y", "-P", port, "info"}, {"TARNWICK_LINES=modem"});
        EXPECT_EQ(variable.status, 64) << variable.out << variable.err;
    }
    EXPECT_FALSE(fs::exists(Path("ft.bin")));
    EXPECT_EQ(Cli({"-y", "-P", "sim-ft232r", "--lines", "auto", "info"}).status, 0);
    EXPECT_EQ(Cli({"-y", "-P", "sim", "--lines", "modem", "info"}).status, 0);
}

// A chip locked in mode 3 stays locked when its board is opened again, and
// answers 00 01 02 for its signature: -p cannot be checked against it, so
// nothing is erased.
TEST_F(CliSparesTest, APartNamedForAChipThatDoesNotNameItselfStopsBeforeTheErase)
{
    ASSERT_EQ(Cli({"-y", "write", kFixtures + "/blink.hex"}).status, 0);
    const CliRun lock = Cli({"-y", "fuses", "--lock", "0xFC"});
    ASSERT_EQ(lock.status, 0) << lock.out << lock.err;
    const std::string flash = ReadWhole(Path("flash.bin"));
    const CliRun write = Cli({"-y", "-p", "2313", "write", kFixtures + "/blink.hex"});
    EXPECT_EQ(write.status, 6) << write.out << write.err;
    EXPECT_NE(write.err.find("not the AT90S2313 that was asked for. Nothing was erased."), std::string::npos)
        << write.err;
    EXPECT_EQ(ReadWhole(Path("flash.bin")), flash);
}

// A stop before the first instruction, during the calibration: the job
// says nothing reached the chip, and ends with the signal's status.
TEST_F(CliSparesTest, AStopDuringTheCalibrationSaysNothingWasSent)
{
    std::ofstream(Path("copy.hex")) << "old";
    const std::vector<std::vector<std::string>> commands = {
        {"write", kFixtures + "/blink.hex"},
        {"read", Path("copy.hex").string()},
    };
    for (const auto& command : commands) {
        SCOPED_TRACE(command[0]);
        std::vector<std::string> args = {"-P", Board()};
        args.insert(args.end(), command.begin(), command.end());
        const CliRun run = RunCli(args, Env(), "\n\n\n", [](pid_t child, const fs::path& out) {
            // The second prompt answered, the calibration runs for half a second.
            for (int i = 0; i < 2000 && ReadWhole(out).find("PROG position") == std::string::npos; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            std::this_thread::sleep_for(std::chrono::milliseconds(150));
            ::kill(child, SIGINT);
        });
        EXPECT_EQ(run.status, 128 + SIGINT) << run.out << run.err;
        EXPECT_NE(run.err.find("stopped by SIGINT: nothing was sent to the chip"), std::string::npos) << run.err;
        EXPECT_EQ(run.err.find("erased"), std::string::npos) << run.err;
        EXPECT_EQ(run.err.find("Communication failure"), std::string::npos) << run.err;
    }
    EXPECT_EQ(ReadWhole(Path("copy.hex")), "old");
}

// A hold on the command line stands whatever TARNWICK_HOLD_US holds.
TEST_F(CliSparesTest, AHoldGivenOnTheCommandLineIsNotRefusedForTheVariable)
{
    const CliRun run = RunCli({"-y", "--hold-us", "100", "info"}, {"TARNWICK_COM1=" + Board(), "TARNWICK_HOLD_US=fast"});
    EXPECT_EQ(run.status, 0) << run.err;
    const CliRun refused = RunCli({"-y", "info"}, {"TARNWICK_COM1=" + Board(), "TARNWICK_HOLD_US=fast"});
    EXPECT_EQ(refused.status, 64);
}

} // namespace
