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
