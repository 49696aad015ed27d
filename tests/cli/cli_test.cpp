// tarnwick-cli driven as a process on the simulated board, with its flash
// kept in a file (sim:FILE): the exit statuses, what reaches the board, and
// what the program writes.

#include "cli_process.h"
#include "scratch_files.h"
#include "hex_decode.h"
#include "hex_record_text.h"

#include <gtest/gtest.h>

#include <set>

#include <chrono>
#include <cstdint>
#include <map>
#include <sstream>
#include <thread>

namespace fs = std::filesystem;

namespace {

const std::string kFixtures = TARNWICK_FIXTURES_DIR;
constexpr std::size_t kBoardBytes = 2048; // the simulated AT90S2313

// Records at the start, across the 2 KiB mark (a page boundary as well)
// and at the very end of a 4 KiB flash: bytes that a chip of 2 KiB cannot
// hold, and few of them, as every word costs its real waits here.
std::string ImageBeyond2KiB()
{
    std::string text;
    for (const std::uint16_t address : {0x0000, 0x07F0, 0x0800, 0x0FF0}) {
        std::vector<std::uint8_t> data(16);
        for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(((address >> 4) * 7 + i) % 251);
        text += hextest::Record(0x00, address, data) + "\r\n";
    }
    return text + hextest::Record(0x01, 0x0000, {}) + "\r\n";
}

std::size_t Count(const std::string& text, const std::string& part)
{
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
    return count;
}

bool HasLine(const std::string& output, const std::string& line)
{
    return ("\n" + output).find("\n" + line + "\n") != std::string::npos;
}

// A scratch folder with a simulated board's flash file in it.
class CliTest : public ::testing::Test {
protected:
    fs::path Path(const std::string& name) const { return dir_ / name; }
    fs::path Flash() const { return Path("flash.bin"); }
    // The writing and verification at a short hold, which the simulated
    // board takes: the tests stay quick. One test keeps the default.
    std::vector<std::string> Env() const
    {
        return {"TARNWICK_COM1=sim:" + Flash().string(), "TARNWICK_HOLD_US=" + hold_};
    }

    CliRun Cli(const std::vector<std::string>& args, const std::string& input = {}) const
    {
        return RunCli(args, Env(), input);
    }

    // The board's flash holds exactly the fixture's bytes, 0xFF elsewhere.
    void ExpectFlashHolds(const std::string& fixture) const
    {
        ExpectFlashFileHolds(kFixtures + "/" + fixture, kBoardBytes);
    }

    // The same for a board of `bytes` bytes of flash and any HEX file. The
    // flash file holds word w's low byte at 2w, its high byte at 2w+1.
    void ExpectFlashFileHolds(const std::string& hexPath, std::size_t bytes) const
    {
        const std::string flash = ReadWhole(Flash());
        ASSERT_EQ(flash.size(), bytes);
        const auto expected = hextest::DecodeWellFormedFile(hexPath).bytes;
        for (std::size_t address = 0; address < flash.size(); ++address) {
            const auto named = expected.find(static_cast<std::uint32_t>(address));
            const std::uint8_t want = named == expected.end() ? 0xFF : named->second;
            ASSERT_EQ(static_cast<std::uint8_t>(flash[address]), want) << "byte " << address;
        }
    }

    const ScratchFolder scratch_{"tarnwick-cli-test"};
    const fs::path dir_ = scratch_.Path();
    std::string hold_ = "5";
};

TEST_F(CliTest, WriteVerifyAndReadGiveTheirStatusAndExactData)
{
    hold_ = "100";
    const CliRun write = Cli({"--port", "COM1", "--yes", "write", kFixtures + "/blink.hex"});
    ASSERT_EQ(write.status, 0) << write.out << write.err;
    ExpectFlashHolds("blink.hex");
    EXPECT_NE(write.out.find("Programming ok\nVerifying...\nVerify ok, programming successfull!\n"), std::string::npos)
        << write.out;

    const CliRun verify = Cli({"-y", "verify", kFixtures + "/blink.hex"});
    EXPECT_EQ(verify.status, 0);
    EXPECT_TRUE(HasLine(verify.out, "Verify ok")) << verify.out; // nothing was programmed
    std::ofstream(Path("other.hex")) << ":020000001234B8\r\n:00000001FF\r\n"; // blink's first word changed
    const CliRun differs = Cli({"-y", "verify", Path("other.hex").string()});
    EXPECT_EQ(differs.status, 2);
    EXPECT_NE(differs.out.find("Difference at word 0x0000 (byte 0x00000): chip 0A C0, file 12 34\n"
                               "Verify failed: there were differences\n"),
              std::string::npos)
        << differs.out;

    const fs::path copy = Path("copy.hex");
    std::ofstream(copy) << "old contents";
    const CliRun read = Cli({"-y", "-q", "read", copy.string()});
    ASSERT_EQ(read.status, 0) << read.err;
    EXPECT_EQ(read.out, ""); // quiet
    EXPECT_EQ(hextest::DecodeWellFormedFile(copy.string()).bytes,
              hextest::DecodeWellFormedFile(kFixtures + "/blink.hex").bytes);
    for (const auto& entry : fs::directory_iterator(dir_)) // no temporary file left behind
        EXPECT_EQ(entry.path().filename().string().find(".tarnwick-"), std::string::npos) << entry.path();
}

// auto measures the simulated board, says what it chose, and writes there.
TEST_F(CliTest, AutoSaysWhichHoldItChoseAndWhyAndWritesExactly)
{
    const CliRun write = Cli({"-y", "--hold-us", "auto", "write", kFixtures + "/blink.hex"});
    ASSERT_EQ(write.status, 0) << write.out << write.err;
    EXPECT_TRUE(HasLine(write.out, "Hold 4 us per level: answers right down to 1 us; 4 times that"))
        << write.out;
    EXPECT_TRUE(HasLine(write.out, "Verify ok, programming successfull!")) << write.out;
    ExpectFlashHolds("blink.hex");
}

TEST_F(CliTest, WriteProgramsEachChipOfTheBoardAndNamesIt)
{
    const fs::path beyond2KiB = Path("beyond-2k.hex");
    std::ofstream(beyond2KiB, std::ios::binary) << ImageBeyond2KiB();
    // The first page, the pages on both sides of 64 Ki words (byte 0x20000)
    // and the last word of 128 Ki.
    const fs::path across64Ki = Path("across-64ki.hex");
    std::ofstream(across64Ki, std::ios::binary)
        << hextest::Record(0x00, 0x0000, {0x01, 0x02}) << "\r\n" << hextest::Record(0x04, 0x0000, {0x00, 0x01}) << "\r\n"
        << hextest::Record(0x00, 0xFFFC, {0x11, 0x12, 0x13, 0x14}) << "\r\n"
        << hextest::Record(0x04, 0x0000, {0x00, 0x02}) << "\r\n" << hextest::Record(0x00, 0x0000, {0x21, 0x22}) << "\r\n"
        << hextest::Record(0x04, 0x0000, {0x00, 0x03}) << "\r\n" << hextest::Record(0x00, 0xFFFE, {0x31, 0x32}) << "\r\n"
        << hextest::Record(0x01, 0x0000, {}) << "\r\n";
    const struct {
        const char* chip;
        std::string file;
        std::size_t flashWords;
        const char* description;
    } cases[] = {
        {"tiny2313", kFixtures + "/blink.hex", 1024, "ATtiny2313 (1E 91 0A), 1024 words, pages of 16"},
        {"tiny4313", beyond2KiB.string(), 2048, "ATtiny4313 (1E 92 0D), 2048 words, pages of 32"},
        {"90s1200", kFixtures + "/blink.hex", 512, "AT90S1200 (1E 90 01), 512 words, byte-wise"},
        {"90s8515", beyond2KiB.string(), 4096, "AT90S8515 (1E 93 01), 4096 words, byte-wise"},
        {"mega328p", beyond2KiB.string(), 16384, "ATmega328P (1E 95 0F), 16384 words, pages of 64"},
        {"mega8", beyond2KiB.string(), 4096, "ATmega8 (1E 93 07), 4096 words, pages of 32"},
        {"tiny85", beyond2KiB.string(), 4096, "ATtiny85 (1E 93 0B), 4096 words, pages of 32"},
        {"tiny13", kFixtures + "/blink.hex", 512, "ATtiny13 (1E 90 07), 512 words, pages of 16"},
        {"mega2560", across64Ki.string(), 131072, "ATmega2560 (1E 98 01), 131072 words, pages of 128"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.chip);
        fs::remove(Flash());
        fs::remove(Flash().string() + ".eeprom"); // each chip's EEPROM has its own size
        // and its fuses their own meaning: another chip's low fuse may clock
        // this one at 16 kHz.
        fs::remove(Flash().string() + ".fuses");
        const CliRun write = Cli({"-y", "-P", std::string("sim:") + c.chip + ":" + Flash().string(), "write", c.file});
        ASSERT_EQ(write.status, 0) << write.out << write.err;
        EXPECT_TRUE(HasLine(write.out, std::string("Chip: ") + c.description)) << write.out;
        ExpectFlashFileHolds(c.file, 2 * c.flashWords);
    }
}

// All 2048 words of an AT90S4414 are read, some 40 seconds on the real
// clock: the size is the point.
TEST_F(CliTest, ReadTakesTheFlashSizeFromTheSignature)
{
    // Programmed here and there, last near its end: past the 1024 words
    // read when no chip names the size.
    std::string flash(2 * 2048, '\xFF');
    const std::map<std::size_t, char> programmed = {
        {0x0000, '\x0A'}, {0x0001, '\xC0'}, {0x0C01, '\x5A'}, {0x0FF0, '\x00'}, {0x0FFD, '\x34'}};
    for (const auto& [address, byte] : programmed) flash[address] = byte;
    std::ofstream(Flash(), std::ios::binary) << flash;
    const fs::path copy = Path("copy.hex");

    const CliRun read = Cli({"-y", "-P", "sim:90s4414:" + Flash().string(), "read", copy.string()});

    ASSERT_EQ(read.status, 0) << read.out << read.err;
    EXPECT_TRUE(HasLine(read.out, "Chip: AT90S4414 (1E 92 01), 2048 words, byte-wise")) << read.out;
    // Every byte up to the last programmed one, and none after it.
    const auto decoded = hextest::DecodeWellFormedFile(copy.string()).bytes;
    ASSERT_EQ(decoded.size(), 0x0FFEu);
    EXPECT_EQ(decoded.rbegin()->first, 0x0FFDu);
    for (const auto& [address, byte] : decoded)
        ASSERT_EQ(byte, static_cast<std::uint8_t>(flash[address])) << "byte " << address;
}

// An AT90S1200's 512 words, some ten seconds on the real clock. The last
// programmed byte is the low byte of a word whose high byte is erased: the
// file must end at it, with every byte up to it, erased ones too.
TEST_F(CliTest, ReadEndsAtTheLastProgrammedByteAndReplacesItsOutputAsANewFile)
{
    std::string flash(2 * 512, '\xFF');
    const std::map<std::size_t, char> programmed = {
        {0x0000, '\x0A'}, {0x0001, '\xC0'}, {0x0100, '\x00'}, {0x0102, '\x5A'}, {0x01FE, '\x12'}};
    for (const auto& [address, byte] : programmed) flash[address] = byte;
    std::ofstream(Flash(), std::ios::binary) << flash;
    const fs::path copy = Path("copy.hex");
    std::ofstream(copy) << "old contents";
    fs::permissions(copy, fs::perms::owner_read | fs::perms::owner_write);
    fs::create_hard_link(copy, Path("backup.hex"));

    const CliRun read = Cli({"-y", "--port", "sim:90s1200:" + Flash().string(), "read", copy.string()});

    ASSERT_EQ(read.status, 0) << read.out << read.err;
    const auto decoded = hextest::DecodeWellFormedFile(copy.string()).bytes;
    ASSERT_EQ(decoded.size(), 0x01FFu);
    EXPECT_EQ(decoded.rbegin()->first, 0x01FEu);
    for (const auto& [address, byte] : decoded)
        ASSERT_EQ(byte, static_cast<std::uint8_t>(flash[address])) << "byte " << address;
    EXPECT_EQ(fs::status(copy).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(ReadWhole(Path("backup.hex")), "old contents");
}

TEST_F(CliTest, AReadWhoseOutputCannotBeCreatedExitsSeventyThreeBeforeThePortOpens)
{
    std::ofstream(Path("plain-file")) << "x";
    for (const fs::path& output : {Path("missing/copy.hex"), Path("plain-file/copy.hex")}) {
        SCOPED_TRACE(output);
        const CliRun read = Cli({"-y", "read", output.string()});
        EXPECT_EQ(read.status, 73);
        EXPECT_NE(read.err.find("cannot create a file in"), std::string::npos) << read.err;
        EXPECT_EQ(read.out, ""); // not even the first prompt
        EXPECT_FALSE(fs::exists(Flash())); // the board was never connected
    }
}

TEST_F(CliTest, AFileThatCannotBeUsedExitsThreeBeforeThePortOpens)
{
    std::ofstream(Path("bad.hex")) << ":100000000AC00FC00EC00DC00CC00BC00AC009C092\r\n"
                                      ":1000100008C007C006C011241FBECFEDCDBF02D05E\r\n:00000001FF\r\n";
    fs::create_directory(Path("folder.hex"));
    const struct {
        const char* name;
        std::string file;
        const char* said;
    } cases[] = {
        {"a bad checksum", Path("bad.hex").string(), "Line 2: Checksum error"},
        {"a missing file", Path("missing.hex").string(), "cannot be read"},
        {"a folder", Path("folder.hex").string(), "cannot be read"},
    };
    for (const auto& c : cases) {
        for (const char* command : {"write", "verify"}) {
            SCOPED_TRACE(std::string(c.name) + ", " + command);
            const CliRun run = Cli({"-y", command, c.file});
            EXPECT_EQ(run.status, 3);
            EXPECT_NE(run.err.find(c.said), std::string::npos) << run.err;
            EXPECT_FALSE(fs::exists(Flash())); // the board was never even connected
        }
    }
}

TEST_F(CliTest, CancelAtEachPromptExitsFiveWithNothingMoreSent)
{
    // Enter goes on; "n", end of input, and Ctrl-C (below) cancel.
    const struct {
        const char* name;
        const char* input;
        int promptsShown;
        bool erased;
    } cases[] = {
        {"n at the RUN prompt", "n\n", 1, false},
        {"end of input at the RUN prompt", "", 1, false},
        {"n at the PROG prompt", "\nn\n", 2, false},
        {"cancel at the PROG prompt, then end of input", "\ncancel\n", 2, false},
        {"N at the reload prompt", "\n\nN\n", 3, true},
        {"end of input at the reload prompt", "\n\n", 3, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(Flash());
        std::ofstream(Flash(), std::ios::binary) << std::string(kBoardBytes, '\x12');
        const CliRun run = Cli({"write", kFixtures + "/blink.hex"}, c.input);
        EXPECT_EQ(run.status, 5) << run.out << run.err;
        std::size_t prompts = 0;
        for (std::size_t at = run.out.find("[Enter = go on, n = cancel]"); at != std::string::npos;
             at = run.out.find("[Enter = go on, n = cancel]", at + 1))
            ++prompts;
        EXPECT_EQ(prompts, static_cast<std::size_t>(c.promptsShown));
        // The board is simulated: every prompt says there is no jumper to
        // move, and the first one how to skip them.
        EXPECT_EQ(Count(run.out, "(A simulated board: no jumper needs moving"), prompts) << run.out;
        EXPECT_EQ(Count(run.out, "--yes answers every prompt at once"), 1u) << run.out;
        // Cancelled before the erase the chip is as it was (and before the
        // calibration nothing at all went out); after it, erased and nothing
        // written. One line says which.
        EXPECT_EQ(ReadWhole(Flash()), std::string(kBoardBytes, c.erased ? '\xFF' : '\x12'));
        EXPECT_EQ(run.err, c.erased ? "tarnwick-cli: cancelled: the chip is erased and nothing was written: write again\n"
                                    : "tarnwick-cli: cancelled: nothing was sent to the chip: it is as it was\n");
    }
}

// The EEPROM written with the flash, or alone with the flash untouched
// (no Chip Erase), verified, and refused whole when it does not fit.
TEST_F(CliTest, TheEepromIsWrittenWithTheFlashOrAlone)
{
    std::ofstream(Path("data.eep")) << ":04000000DEADBEEFC4\r\n:0100100042AD\r\n:00000001FF\r\n";
    std::ofstream(Path("large.eep")) << ":01008000423D\r\n:00000001FF\r\n"; // byte 128 of 128
    const std::string board = "sim:tiny2313:" + Flash().string();
    const std::string blink = kFixtures + "/blink.hex";

    // At the short hold of these tests the whole EEPROM is read before and
    // after its writing, so that a byte the file does not name is seen to
    // stay as it was.
    const CliRun both = Cli({"-y", "-P", board, "write", blink, "--eeprom", Path("data.eep").string()});
    ASSERT_EQ(both.status, 0) << both.out << both.err;
    EXPECT_NE(both.out.find("Verify ok, programming successfull!\nReading EEPROM, please wait...\nEEPROM read ok\n"
                            "Writing EEPROM, please wait...\nEEPROM programming ok\nReading EEPROM, please wait...\n"
                            "EEPROM read ok\nVerifying EEPROM...\nEEPROM verify ok\n"),
              std::string::npos)
        << both.out;
    ExpectFlashFileHolds(blink, 2048);

    const CliRun alone = Cli({"-y", "-P", board, "write", "--eeprom", Path("data.eep").string()});
    ASSERT_EQ(alone.status, 0) << alone.out << alone.err;
    EXPECT_TRUE(HasLine(alone.out, "EEPROM verify ok")) << alone.out;
    ExpectFlashFileHolds(blink, 2048); // no erase: the flash as the first write left it

    // The board keeps its EEPROM beside its flash file: a later read finds it.
    const CliRun read = Cli({"-y", "-P", board, "read", "--eeprom", Path("copy.eep").string()});
    ASSERT_EQ(read.status, 0) << read.out << read.err;
    const std::map<std::uint32_t, std::uint8_t> expected = {
        {0x00, 0xDE}, {0x01, 0xAD}, {0x02, 0xBE}, {0x03, 0xEF}, {0x10, 0x42}};
    auto bytes = hextest::DecodeWellFormedFile(Path("copy.eep").string()).bytes;
    std::erase_if(bytes, [](const auto& named) { return named.second == 0xFF; }); // the rest is erased
    EXPECT_EQ(bytes, expected);

    const CliRun large = Cli({"-y", "-P", board, "write", blink, "--eeprom", Path("large.eep").string()});
    EXPECT_EQ(large.status, 3) << large.out << large.err;
    EXPECT_TRUE(HasLine(large.out, "EEPROM file, line 1: Address out of range")) << large.out;
    ExpectFlashFileHolds(blink, 2048); // refused before the erase
}

TEST_F(CliTest, UsageErrorsExitSixtyFour)
{
    const std::vector<std::vector<std::string>> cases = {
        {},
        {"erase", "x.hex"},
        {"write"},
        {"write", "a.hex", "b.hex"},
        {"--frobnicate", "write", "x.hex"},
        {"--port"},
        {"--hold-us", "0", "write", "x.hex"},
        {"--hold-us", "1000001", "write", "x.hex"},
        {"--hold-us", "Auto", "write", "x.hex"},
        {"--hold-us", "1ms", "write", "x.hex"},
        {"--words", "0", "read", "x.hex"},
        {"--yes=1", "write", "x.hex"},
    };
    for (const auto& args : cases) {
        std::string line;
        for (const auto& arg : args) line += arg + " ";
        SCOPED_TRACE(line);
        const CliRun run = Cli(args);
        EXPECT_EQ(run.status, 64);
        EXPECT_NE(run.err.find("tarnwick-cli: "), std::string::npos) << run.err;
        EXPECT_FALSE(fs::exists(Flash()));
    }
    const CliRun refused = RunCli({"write", "x.hex"}, {"TARNWICK_HOLD_US=0"});
    EXPECT_EQ(refused.status, 64);
    EXPECT_NE(refused.err.find("TARNWICK_HOLD_US \"0\" refused"), std::string::npos) << refused.err;
    EXPECT_EQ(Cli({"--help"}).status, 0);
    EXPECT_NE(Cli({"--version"}).out.find("tarnwick-cli "), std::string::npos);
}

TEST_F(CliTest, PortsThatCannotBeOpenedExitFourWithTheReason)
{
    const CliRun missing = Cli({"-y", "--port", Path("ttyUSB9").string(), "write", kFixtures + "/blink.hex"});
    EXPECT_EQ(missing.status, 4);
    EXPECT_NE(missing.out.find("Unable to open " + Path("ttyUSB9").string()), std::string::npos) << missing.out;
    EXPECT_NE(missing.err.find("no such device"), std::string::npos) << missing.err;
    const CliRun noChip = Cli({"-y", "--port", "/dev/null", "write", kFixtures + "/blink.hex"});
    EXPECT_EQ(noChip.status, 4);
    EXPECT_NE(noChip.err.find("not a serial port"), std::string::npos) << noChip.err;
}

// The simulated board's flash file is never the job's own file nor some
// other file: the port does not open (exit 4, with the reason), and the
// file keeps every byte.
TEST_F(CliTest, ASimulatedBoardNeverKeepsItsFlashInAFileNotItsOwn)
{
    const fs::path image = Path("img.hex");
    fs::copy_file(kFixtures + "/blink.hex", image);
    const std::string imageBytes = ReadWhole(image);
    const fs::path other = Path("notes.txt");
    std::ofstream(other, std::ios::binary) << "not a flash file\n";
    const fs::path copy = Path("copy.hex");
    std::ofstream(copy, std::ios::binary) << "old contents";
    const struct {
        const char* name;
        std::vector<std::string> args;
        fs::path file;
        const char* reason;
    } cases[] = {
        {"write onto its image", {"write", image.string()}, image, "it is the job's own file"},
        {"verify against its image", {"verify", image.string()}, image, "it is the job's own file"},
        {"read into its output", {"read", copy.string()}, copy, "it is the job's own file"},
        {"a file of another size", {"write", image.string()}, other, "holds 17 bytes, not the chip's 2048"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string before = ReadWhole(c.file);
        std::vector<std::string> args = {"-y", "--port", "sim:" + c.file.string()};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const CliRun run = Cli(args);
        EXPECT_EQ(run.status, 4) << run.out << run.err;
        EXPECT_NE(run.err.find(c.file.string() + ": " + c.reason), std::string::npos) << run.err;
        EXPECT_EQ(ReadWhole(c.file), before);
    }
    EXPECT_EQ(ReadWhole(image), imageBytes);
}

TEST_F(CliTest, ASignalDuringThePassesStopsWithItsStatusAndTheBoardReleased)
{
    struct Case {
        int signal;
        std::string port; // behind a simulated FT232R, a signal comes in the middle of a batch
    };
    for (const Case& c : {Case{SIGINT, "COM1"}, Case{SIGTERM, "COM1"}, Case{SIGHUP, "COM1"},
                          Case{SIGINT, "sim-ft232r:" + Flash().string()}}) {
        const int signal = c.signal;
        SCOPED_TRACE(signal);
        SCOPED_TRACE(c.port);
        fs::remove(Flash());
        const CliRun run = RunCli({"-y", "-P", c.port, "write", kFixtures + "/table.hex"}, Env(), {},
                                  [signal](pid_t child, const fs::path& out) {
                                      // Once writing has begun, and not before.
                                      for (int i = 0; i < 2000; ++i) {
                                          if (ReadWhole(out).find("Writing") != std::string::npos) break;
                                          std::this_thread::sleep_for(std::chrono::milliseconds(5));
                                      }
                                      ::kill(child, signal);
                                  });
        EXPECT_EQ(run.status, 128 + signal) << run.out << run.err;
        EXPECT_EQ(run.out.find("Verify"), std::string::npos);
        EXPECT_NE(run.err.find(": the chip is erased and partly written: write again\n"), std::string::npos) << run.err;
        // The port was closed on the way out: the board saved its flash.
        EXPECT_EQ(fs::file_size(Flash()), kBoardBytes);
    }
}

// RESET's level as the trace last recorded it: '1' high, '0' low, 0 when
// the trace holds no RESET.
char LastResetLevel(const fs::path& trace)
{
    char level = 0;
    std::istringstream lines(ReadWhole(trace));
    for (std::string line; std::getline(lines, line);)
        if (line == "0(" || line == "1(") level = line[0];
    return level;
}

// A cable that drives RESET from TXD: no prompt and no -y, standard input
// closed, on the modem lines and behind a simulated FT232R, RESET let high
// at the end; -v names each move.
TEST_F(CliTest, ResetOnTxdWritesWithoutAPromptAndLetsTheChipRun)
{
    const std::string blink = kFixtures + "/blink.hex";
    for (const std::string board : {"sim:tiny2313:", "sim-ft232r:tiny2313:"}) {
        SCOPED_TRACE(board);
        fs::remove(Flash());
        const fs::path trace = Path("reset.vcd");
        const CliRun run = RunCli({"-v", "-P", board + Flash().string(), "--reset", "txd", "--trace", trace.string(),
                                   "write", blink},
                                  Env(), {}, {}, true);
        ASSERT_EQ(run.status, 0) << run.out << run.err;
        EXPECT_TRUE(HasLine(run.out, "Verify ok, programming successfull!")) << run.out;
        EXPECT_EQ(run.out.find("JP2"), std::string::npos) << run.out;
        EXPECT_EQ(run.err, "");
        EXPECT_EQ(Count(run.out, "RESET low: held for programming\n"), 3u) << run.out;
        EXPECT_EQ(Count(run.out, "RESET high: the chip runs\n"), 3u) << run.out;
        EXPECT_EQ(LastResetLevel(trace), '1');
        ExpectFlashFileHolds(blink, 2048);
    }
}

TEST_F(CliTest, ASignalOnACableThatDrivesResetLetsTheChipRun)
{
    for (const int signal : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(signal);
        fs::remove(Flash());
        const fs::path trace = Path("stopped.vcd");
        const CliRun run = RunCli({"-P", "sim:tiny2313:" + Flash().string(), "--reset", "txd", "--trace",
                                   trace.string(), "--hold-us", "100", "write", kFixtures + "/table.hex"},
                                  Env(), {},
                                  [signal](pid_t child, const fs::path& out) {
                                      for (int i = 0; i < 2000; ++i) {
                                          if (ReadWhole(out).find("Writing") != std::string::npos) break;
                                          std::this_thread::sleep_for(std::chrono::milliseconds(5));
                                      }
                                      ::kill(child, signal);
                                  },
                                  true);
        EXPECT_EQ(run.status, 128 + signal) << run.out << run.err;
        EXPECT_EQ(LastResetLevel(trace), '1');
    }
}

TEST_F(CliTest, AResetWiringThatIsNoneIsAUsageError)
{
    const CliRun option = Cli({"-P", "COM1", "--reset", "rts", "erase"});
    EXPECT_EQ(option.status, 64);
    EXPECT_NE(option.err.find("--reset \"rts\" refused: txd"), std::string::npos) << option.err;
    std::vector<std::string> env = Env();
    env.push_back("TARNWICK_RESET=TXD");
    const CliRun variable = RunCli({"-P", "COM1", "erase"}, env);
    EXPECT_EQ(variable.status, 64);
    EXPECT_NE(variable.err.find("TARNWICK_RESET \"TXD\" refused"), std::string::npos) << variable.err;
    // The variable alone is enough; the option wins over it.
    env.back() = "TARNWICK_RESET=!txd";
    const CliRun inverted = RunCli({"-v", "-P", "COM1", "erase"}, env, {}, {}, true);
    EXPECT_EQ(inverted.status, 0) << inverted.out << inverted.err;
    EXPECT_NE(inverted.out.find("RESET low: held for programming"), std::string::npos) << inverted.out;
    const CliRun jumper = RunCli({"-v", "-y", "-P", "COM1", "--reset", "jumper", "erase"}, env);
    EXPECT_EQ(jumper.status, 0) << jumper.out << jumper.err;
    EXPECT_EQ(jumper.out.find("RESET"), std::string::npos) << jumper.out;
    EXPECT_TRUE(HasLine(jumper.out, "Erase ok")) << jumper.out;
    EXPECT_TRUE(HasLine(inverted.out, "Erase ok")) << inverted.out;
}

TEST_F(CliTest, APartNamedWithDashPIsCheckedBeforeTheErase)
{
    const std::string blink = kFixtures + "/blink.hex";
    const CliRun right = Cli({"-y", "-P", "sim:tiny2313:" + Flash().string(), "-p", "t2313", "write", blink});
    ASSERT_EQ(right.status, 0) << right.out << right.err;
    ExpectFlashFileHolds(blink, 2048);

    fs::remove(Flash());
    std::ofstream(Flash(), std::ios::binary) << std::string(kBoardBytes, '\x12');
    const CliRun wrong = Cli({"-y", "-P", "sim:90s2313:" + Flash().string(), "-p", "t2313", "write", blink});
    EXPECT_EQ(wrong.status, 6);
    EXPECT_NE(wrong.err.find("The chip is AT90S2313 (1E 91 01), not the ATtiny2313 that was asked for. Nothing was erased."),
              std::string::npos)
        << wrong.err;
    EXPECT_EQ(ReadWhole(Flash()), std::string(kBoardBytes, '\x12'));
}

TEST_F(CliTest, WithNoPortNamedNothingIsOpened)
{
    // COM2 stands for a board here, but only COM1 could ever be a default.
    const CliRun run = RunCli({"-y", "write", kFixtures + "/blink.hex"}, {"TARNWICK_COM2=sim:" + Flash().string()});
    EXPECT_EQ(run.status, 64);
    EXPECT_EQ(run.out, ""); // not even the first prompt
    EXPECT_NE(run.err.find("no port named: give one with -P"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("COM2 (sim:" + Flash().string() + ") [present]"), std::string::npos) << run.err;
    // The adapter and the simulated boards that need no COM name.
    for (const char* named : {"\n  ftdi or ftdi:SERIAL", "\n  sim, sim:FILE", "\n  sim-ft232r"})
        EXPECT_NE(run.err.find(named), std::string::npos) << named << "\n" << run.err;
    EXPECT_FALSE(fs::exists(Flash()));

    const CliRun named = RunCli({"-y", "write", kFixtures + "/blink.hex"}, {"TARNWICK_PORT=sim:" + Flash().string()});
    EXPECT_EQ(named.status, 0) << named.err;
    ExpectFlashHolds("blink.hex");
}

// A write whose waits alone take over a minute says so before the first
// prompt, and points to the measured hold; a short one, a measured hold
// or -q say nothing of it.
TEST_F(CliTest, ALongWriteSaysHowLongItTakesAndPointsToAuto)
{
    std::string whole;
    for (std::uint32_t address = 0; address < 0x8000; address += 16) {
        std::vector<std::uint8_t> data(16);
        for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>((address + i) * 7);
        whole += hextest::Record(0x00, static_cast<std::uint16_t>(address), data) + "\n";
    }
    std::ofstream(Path("whole-mega328p.hex")) << whole + hextest::Record(0x01, 0x0000, {}) + "\n";
    const std::string board = "sim:mega328p:" + Path("mega.bin").string();
    const struct {
        std::vector<std::string> args;
        bool said;
    } cases[] = {
        {{"-P", board, "write", Path("whole-mega328p.hex").string()}, true},
        {{"-p", "m328p", "-P", board, "write", Path("whole-mega328p.hex").string()}, true},
        {{"--hold-us", "auto", "-P", board, "write", Path("whole-mega328p.hex").string()}, false},
        {{"-q", "-P", board, "write", Path("whole-mega328p.hex").string()}, false},
        {{"-P", board, "write", kFixtures + "/table.hex"}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.front() + " " + c.args.back());
        const CliRun run = RunCli(c.args, {}, "n\n");
        EXPECT_EQ(run.status, 5) << run.out << run.err;
        const std::size_t at = run.out.find("Writing and verifying this file takes about ");
        EXPECT_EQ(at != std::string::npos, c.said) << run.out;
        if (!c.said) continue;
        const std::string line = run.out.substr(at, run.out.find('\n', at) - at);
        EXPECT_NE(line.find(" min at a hold of 100 us per level; --hold-us auto measures"), std::string::npos) << line;
        EXPECT_LT(at, run.out.find("Starting communication")) << "before the first prompt";
    }
}

TEST_F(CliTest, AnImageWithNoDataExitsThreeWithTheBoardNeverTouched)
{
    std::ofstream(Path("empty.hex")) << "";
    std::ofstream(Path("end.hex")) << ":00000001FF\r\n";
    std::ofstream(Path("nodata.hex")) << ":020000040000FA\r\n:0000000000\r\n:00000001FF\r\n";
    for (const char* name : {"empty.hex", "end.hex", "nodata.hex"}) {
        for (const char* command : {"write", "verify"}) {
            SCOPED_TRACE(std::string(name) + " " + command);
            const CliRun run = Cli({"-y", command, Path(name).string()});
            EXPECT_EQ(run.status, 3);
            EXPECT_NE(run.err.find("holds no data"), std::string::npos) << run.err;
            EXPECT_FALSE(fs::exists(Flash()));
        }
    }
}

TEST_F(CliTest, VerifyChecksTheImageAgainstTheChipItFinds)
{
    const fs::path beyond2KiB = Path("beyond-2k.hex");
    std::ofstream(beyond2KiB, std::ios::binary) << ImageBeyond2KiB();
    // The board's 2 KiB hold the image's first 2 KiB again at 2 KiB: a chip
    // that wraps its addresses round would match.
    const auto bytes = hextest::DecodeWellFormedFile(beyond2KiB.string()).bytes;
    std::string flash(kBoardBytes, '\xFF');
    for (const auto& [address, byte] : bytes) flash[address % kBoardBytes] = static_cast<char>(byte);
    std::ofstream(Flash(), std::ios::binary) << flash;

    const CliRun run = Cli({"-y", "verify", beyond2KiB.string()});
    EXPECT_EQ(run.status, 3) << run.out;
    EXPECT_TRUE(HasLine(run.out, "Chip: AT90S2313 (1E 91 01), 1024 words, byte-wise")) << run.out;
    EXPECT_NE(run.out.find(": Address out of range"), std::string::npos) << run.out;
}

TEST_F(CliTest, EraseInfoAndDryRunDoWhatTheySayAndNoMore)
{
    const fs::path beyond2KiB = Path("beyond-2k.hex");
    std::ofstream(beyond2KiB, std::ios::binary) << ImageBeyond2KiB();
    const std::string untouched(kBoardBytes, '\x12');
    const struct {
        std::vector<std::string> args;
        int status;
        const char* said;
        bool erased;
    } cases[] = {
        {{"info"}, 0, "Chip: AT90S2313 (1E 91 01), 1024 words, byte-wise", false},
        {{"info"}, 0, "EEPROM: 128 bytes", false},
        {{"-n", "write", kFixtures + "/blink.hex"}, 0, "Dry run ok: nothing was erased or written", false},
        {{"--dry-run", "write", beyond2KiB.string()}, 3, "Line 3: Address out of range", false},
        {{"-p", "t4313", "info"}, 6, "not the ATtiny4313 that was asked for. Nothing was read.", false},
        {{"-p", "t4313", "-n", "write", kFixtures + "/blink.hex"}, 6, "Nothing was erased.", false},
        {{"erase"}, 0, "Erase ok", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.back());
        fs::remove(Flash());
        std::ofstream(Flash(), std::ios::binary) << untouched;
        std::vector<std::string> args = {"-y"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const CliRun run = Cli(args);
        EXPECT_EQ(run.status, c.status) << run.out << run.err;
        EXPECT_NE((run.out + run.err).find(c.said), std::string::npos) << run.out << run.err;
        EXPECT_EQ(ReadWhole(Flash()), c.erased ? std::string(kBoardBytes, '\xFF') : untouched);
    }
}

// The fuses of a simulated ATmega328P: read with their bits named, a safe
// low fuse written and read back, a cut-off value refused before the port
// opens when -p names the chip, and let through only by a typed yes.
TEST_F(CliTest, FusesAreReadWrittenAndRefusedOnAnAtmega328p)
{
    const std::string board = "sim:mega328p:" + Flash().string();
    const CliRun read = Cli({"-y", "-P", board, "fuses"});
    ASSERT_EQ(read.status, 0) << read.out << read.err;
    EXPECT_TRUE(HasLine(read.out, "low fuse      0x62  factory  programmed: CKSEL0 CKSEL2 CKSEL3 SUT0 CKDIV8"))
        << read.out;
    EXPECT_TRUE(HasLine(read.out, "high fuse     0xD9  factory  programmed: BOOTSZ0 BOOTSZ1 SPIEN")) << read.out;
    EXPECT_TRUE(HasLine(read.out, "lock byte     0xFF  factory  (nothing programmed)")) << read.out;
    // info: the chip, its EEPROM and the same fuses.
    const CliRun info = Cli({"-y", "-P", board, "info"});
    ASSERT_EQ(info.status, 0) << info.out << info.err;
    EXPECT_TRUE(HasLine(info.out, "Chip: ATmega328P (1E 95 0F), 16384 words, pages of 64")) << info.out;
    EXPECT_TRUE(HasLine(info.out, "EEPROM: 1024 bytes")) << info.out;
    EXPECT_TRUE(HasLine(info.out, "high fuse     0xD9  factory  programmed: BOOTSZ0 BOOTSZ1 SPIEN")) << info.out;

    const CliRun write = Cli({"-y", "-v", "-P", board, "fuses", "--low", "0xE2", "--ext", "0xFD"});
    ASSERT_EQ(write.status, 0) << write.out << write.err;
    EXPECT_TRUE(HasLine(write.out, "AC A0 00 E2  answer 00 AC A0 00  Write Fuse bits: E2")) << write.out;
    EXPECT_TRUE(HasLine(write.out, "Fuses written and verified")) << write.out;
    EXPECT_TRUE(HasLine(write.out, "low fuse      0xE2  * differs from the factory's 0x62  programmed: CKSEL0 CKSEL2 "
                                   "CKSEL3 SUT0"))
        << write.out;
    EXPECT_EQ(write.out.find("AC 80"), std::string::npos) << "a fuse write never erases";
    // The board keeps its fuses beside its flash file: a later command reads them.
    const CliRun again = Cli({"-y", "-P", board, "fuses"});
    EXPECT_TRUE(HasLine(again.out, "low fuse      0xE2  * differs from the factory's 0x62  programmed: CKSEL0 CKSEL2 "
                                   "CKSEL3 SUT0"))
        << again.out;

    const CliRun named = Cli({"-y", "-p", "m328p", "-P", board, "fuses", "--high", "0x59"});
    EXPECT_EQ(named.status, 64);
    EXPECT_NE(named.err.find("RSTDISBL programmed (bit 7 of the high fuse)"), std::string::npos) << named.err;
    EXPECT_NE(named.err.find("--unsafe-fuses"), std::string::npos) << named.err;
    EXPECT_EQ(named.out, "") << "nothing asked, nothing opened";

    const CliRun notTyped = Cli({"-y", "-P", board, "fuses", "--high", "0x59", "--unsafe-fuses"}, "y\n");
    EXPECT_EQ(notTyped.status, 5) << notTyped.out << notTyped.err;
    EXPECT_EQ(notTyped.out.find("Writing"), std::string::npos) << notTyped.out;
    const CliRun typed = Cli({"-y", "-P", board, "fuses", "--high", "0x59", "--unsafe-fuses"}, "yes\n");
    EXPECT_EQ(typed.status, 0) << typed.out << typed.err;
    EXPECT_TRUE(HasLine(typed.out, "high fuse     0x59  * differs from the factory's 0xD9  programmed: BOOTSZ0 "
                                   "BOOTSZ1 SPIEN RSTDISBL"))
        << typed.out;
}

// A cut-off bit is refused by its meaning, whichever chip keeps it where:
// RSTDISBL in extended bit 0 of the 165/169 chips, RSTDSBL (as the
// AT90USB162's header spells it) in high bit 6. Named with -p, nothing is
// asked and no port opened.
TEST_F(CliTest, CutOffValuesOfTheNamedPartExitSixtyFourBeforeThePortOpens)
{
    const struct {
        std::vector<std::string> args;
        const char* said;
    } cases[] = {
        {{"-p", "m169pa", "fuses", "--ext", "0xFE"}, "RSTDISBL programmed (bit 0 of the extended fuse)"},
        {{"-p", "m165p", "fuses", "--ext", "0xFE"}, "RSTDISBL programmed (bit 0 of the extended fuse)"},
        {{"-p", "m169", "fuses", "--ext", "0xFE"}, "RSTDISBL programmed (bit 0 of the extended fuse)"},
        {{"-p", "usb162", "fuses", "--high", "0x99"}, "RSTDSBL programmed (bit 6 of the high fuse)"},
        {{"-p", "usb82", "fuses", "--high", "0x59"}, "DWEN programmed (bit 7 of the high fuse)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args[1]);
        std::vector<std::string> args = {"-y"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const CliRun run = Cli(args);
        EXPECT_EQ(run.status, 64) << run.out << run.err;
        EXPECT_NE(run.err.find(c.said), std::string::npos) << run.err;
        EXPECT_EQ(run.out, "");
        EXPECT_FALSE(fs::exists(Flash())) << "the board was never opened";
    }
}

// 1E 93 82 is the AT90USB82's and the ATA6285's and ATA6289's: `chips`
// lists each, a write without -p stops before the erase naming them, and
// with -p at90usb82 the chip is written through its own 64-word pages.
TEST_F(CliTest, ASharedSignatureIsWrittenOnlyWithThePartNamed)
{
    const CliRun chips = Cli({"chips"});
    ASSERT_EQ(chips.status, 0);
    for (const char* row : {"1E 93 82     4096    64     512      3  AT90USB82",
                            "1E 93 82     4096    32     320      2  ATA6285, ATA6286",
                            "1E 93 82     4096    32     320      2  ATA6289"})
        EXPECT_TRUE(HasLine(chips.out, row)) << row << "\n" << chips.out;

    const std::string board = "sim:usb82:" + Flash().string();
    const std::string blink = kFixtures + "/blink.hex";
    std::ofstream(Flash(), std::ios::binary) << std::string(8192, '\x12');
    const CliRun unnamed = Cli({"-y", "-P", board, "write", blink});
    EXPECT_EQ(unnamed.status, 6) << unnamed.out << unnamed.err;
    EXPECT_NE(unnamed.err.find("The signature 1E 93 82 is the AT90USB82, the ATA6285 or the ATA6289, which are "
                               "programmed differently: name the chip (-p on the command line). Nothing was erased."),
              std::string::npos)
        << unnamed.err;
    EXPECT_EQ(ReadWhole(Flash()), std::string(8192, '\x12'));

    const CliRun named = Cli({"-y", "-p", "at90usb82", "-P", board, "write", blink});
    EXPECT_EQ(named.status, 0) << named.out << named.err;
    EXPECT_TRUE(HasLine(named.out, "Chip: AT90USB82 (1E 93 82), 4096 words, pages of 64, as named: the signature is "
                                   "the ATA6285's and the ATA6289's too"))
        << named.out;
    ExpectFlashFileHolds(blink, 8192);
}

// A read of 1E 93 82 without -p: the flash's size and pages are the
// chip's, so nothing is read or saved (status 6), an output there before
// kept and a new one never made.
TEST_F(CliTest, ASharedSignatureIsReadOnlyWithThePartNamed)
{
    const std::string board = "sim:usb82:" + Flash().string();
    const fs::path kept = Path("kept.hex");
    std::ofstream(kept, std::ios::binary) << "old";
    for (const std::vector<std::string>& outputs :
         {std::vector<std::string>{kept.string()}, std::vector<std::string>{Path("new.hex").string()},
          std::vector<std::string>{Path("new.hex").string(), "--eeprom", Path("new-eeprom.hex").string()}}) {
        SCOPED_TRACE(outputs[0]);
        std::vector<std::string> args = {"-y", "-P", board, "read"};
        args.insert(args.end(), outputs.begin(), outputs.end());
        const CliRun unnamed = Cli(args);
        EXPECT_EQ(unnamed.status, 6) << unnamed.out << unnamed.err;
        EXPECT_NE(unnamed.err.find("The signature 1E 93 82 is the AT90USB82, the ATA6285 or the ATA6289"),
                  std::string::npos)
            << unnamed.err;
        EXPECT_EQ(unnamed.out.find("Read ok"), std::string::npos) << unnamed.out;
    }
    EXPECT_EQ(ReadWhole(kept), "old");
    EXPECT_FALSE(fs::exists(Path("new.hex")));
    EXPECT_FALSE(fs::exists(Path("new-eeprom.hex")));
    // Nothing but the board's files and the output kept: no temporary left.
    const std::set<fs::path> expected = {Flash(), Flash().string() + ".eeprom", Flash().string() + ".fuses", kept};
    for (const fs::directory_entry& entry : fs::directory_iterator(kept.parent_path()))
        EXPECT_EQ(expected.count(entry.path()), 1u) << entry.path();
}

// 0x63 on an ATmega328P: 16 kHz, too slow for the default hold. --yes
// writes it only with a hold longer than two of its cycles (125 us).
TEST_F(CliTest, ASlowClockIsWrittenWithYesOnlyAtAHoldThatReachesIt)
{
    const std::string board = "sim:mega328p:" + Flash().string();
    const CliRun refused = Cli({"-y", "-P", board, "fuses", "--low", "0x63"});
    EXPECT_EQ(refused.status, 64) << refused.out << refused.err;
    EXPECT_NE(refused.err.find("Refused, nothing was written: the low fuse 0x63 makes the chip's clock 16 kHz, the "
                               "internal 128 kHz oscillator divided by 8, and from then on the chip answers only at a "
                               "hold longer than 125 us per level (--hold-us 126 or more)."),
              std::string::npos)
        << refused.err;
    EXPECT_EQ(refused.out.find("Writing"), std::string::npos) << refused.out;
    EXPECT_TRUE(HasLine(Cli({"-y", "-P", board, "fuses"}).out,
                        "low fuse      0x62  factory  programmed: CKSEL0 CKSEL2 CKSEL3 SUT0 CKDIV8"));

    const CliRun written = Cli({"-y", "--hold-us", "126", "-P", board, "fuses", "--low", "0x63"});
    EXPECT_EQ(written.status, 0) << written.out << written.err;
    EXPECT_TRUE(HasLine(written.out, "Fuses written and verified")) << written.out;
}

// The same instructions and answers whether the lines are switched one
// call at a time or clocked from a buffer by an FT232R.
TEST_F(CliTest, VerboseShowsEveryInstructionWithItsAnswer)
{
    const std::string signature = "30 00 00 00  answer 00 30 00 1E  Read Signature Byte 0: 1E\n"
                                  "30 00 01 00  answer 00 30 00 91  Read Signature Byte 1: 91\n"
                                  "30 00 02 00  answer 00 30 00 01  Read Signature Byte 2: 01\n";
    const std::string instructions = "AC 53 00 00  answer FF AC 53 00  Programming enable\n" + signature + signature
                                     + "Chip: AT90S2313 (1E 91 01), 1024 words, byte-wise\n";
    const CliRun run = Cli({"-y", "-v", "info"});
    ASSERT_EQ(run.status, 0) << run.err;
    const std::string info = "The AT90S2313 gives no way to read its fuses or lock bits over this interface\n"
                             "EEPROM: 128 bytes\n";
    EXPECT_EQ(run.out, instructions + info);
    const CliRun ft232r = Cli({"-y", "-v", "-P", "sim-ft232r:" + Flash().string(), "info"});
    ASSERT_EQ(ft232r.status, 0) << ft232r.err;
    // The byte clock as measured at the open, in real time: its figure
    // varies, the reading it found does not.
    const std::string adapter = "FT232R, synchronous bit-bang\n";
    const std::size_t clockEnd = ft232r.out.find('\n', adapter.size());
    ASSERT_NE(clockEnd, std::string::npos) << ft232r.out;
    const std::string clock = ft232r.out.substr(adapter.size(), clockEnd - adapter.size());
    EXPECT_EQ(clock.rfind("FT232R byte clock: measured ", 0), 0u) << clock;
    EXPECT_NE(clock.find(" at rate 1200 (64 bytes a second per unit of rate)"), std::string::npos) << clock;
    EXPECT_EQ(ft232r.out.substr(0, adapter.size()) + ft232r.out.substr(clockEnd + 1), adapter + instructions + info);

    // info says it without -v; a write only with it.
    const CliRun quietInfo = Cli({"-y", "-P", "sim-ft232r:" + Flash().string(), "info"});
    EXPECT_NE(quietInfo.out.find("\nFT232R byte clock: measured "), std::string::npos) << quietInfo.out;
    const CliRun write = Cli({"-y", "-P", "sim-ft232r:" + Flash().string(), "write", kFixtures + "/blink.hex"});
    ASSERT_EQ(write.status, 0) << write.err;
    EXPECT_EQ(write.out.find("FT232R byte clock"), std::string::npos) << write.out;
}

// `tarnwick-cli ... write | head -2`: the reader goes away while the chip
// is found, erased or written. The next line printed meets the closed pipe:
// the job stops there, between two instructions, says in what state it
// leaves the chip and closes the port. A stop during the signature's reads
// is a stop, never an unknown chip.
TEST_F(CliTest, AReaderThatGoesAwayStopsTheJobCleanly)
{
    const struct {
        const char* when;
        std::vector<std::string> options;
        const char* seenLast;
        const char* said;
    } cases[] = {
        {"the signature's reads", {"-v"}, "Read Signature Byte 0",
         "stopped by SIGPIPE: nothing that changes the chip was sent: it is as it was"},
        {"the erase", {"-v"}, "Chip erase", "stopped by SIGPIPE: the chip is erased"},
        {"the writing", {}, "Writing", "stopped by SIGPIPE: the chip is written but was not verified: verify it"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.when);
        int toParent[2];
        ASSERT_EQ(::pipe(toParent), 0);
        const int err = ::open(Path("err.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        std::vector<std::string> args = {TARNWICK_CLI_PATH, "-y"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        args.insert(args.end(), {"write", kFixtures + "/blink.hex"});
        std::vector<char*> argv;
        for (std::string& arg : args) argv.push_back(arg.data());
        argv.push_back(nullptr);
        std::string com1 = Env()[0];
        char* envp[] = {com1.data(), nullptr};
        const pid_t child = ::fork();
        if (child == 0) {
            ::dup2(toParent[1], 1);
            ::dup2(err, 2);
            ::close(toParent[0]);
            ::execve(argv[0], argv.data(), envp);
            ::_exit(127);
        }
        ::close(toParent[1]);
        ::close(err);
        std::string seen;
        char buffer[256];
        for (ssize_t n; seen.find(c.seenLast) == std::string::npos && (n = ::read(toParent[0], buffer, sizeof buffer)) > 0;)
            seen.append(buffer, static_cast<std::size_t>(n));
        ::close(toParent[0]); // as head does after its lines
        int raw = 0;
        ::waitpid(child, &raw, 0);
        ASSERT_TRUE(WIFEXITED(raw)) << "killed by signal " << WTERMSIG(raw);
        EXPECT_EQ(WEXITSTATUS(raw), 128 + SIGPIPE);
        EXPECT_NE(ReadWhole(Path("err.txt")).find(c.said), std::string::npos) << ReadWhole(Path("err.txt"));
        EXPECT_EQ(fs::file_size(Flash()), kBoardBytes); // the port was closed: the board saved its flash
    }
}

TEST_F(CliTest, AReadStoppedBySignalLeavesTheOutputAsItWasAndNoTemporary)
{
    const fs::path copy = Path("copy.hex");
    std::ofstream(copy) << "old contents";
    const CliRun run = RunCli({"-y", "read", copy.string()}, Env(), {}, [](pid_t child, const fs::path& out) {
        for (int i = 0; i < 2000; ++i) {
            if (ReadWhole(out).find("Reading") != std::string::npos) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        ::kill(child, SIGINT);
    });
    EXPECT_EQ(run.status, 128 + SIGINT) << run.out << run.err;
    EXPECT_EQ(ReadWhole(copy), "old contents");
    for (const auto& entry : fs::directory_iterator(dir_))
        EXPECT_EQ(entry.path().filename().string().find(".tarnwick-"), std::string::npos) << entry.path();
}

} // namespace
