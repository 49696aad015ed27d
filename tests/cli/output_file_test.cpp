// The read's output file: created before the port opens, as a new file
// beside the output that nothing planted there can redirect, and renamed
// over the output once the flash is in it.

#include "output_file.h"
#include "scratch_files.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

std::string ReadWhole(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteWhole(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

mode_t ModeOf(const fs::path& path)
{
    struct stat status {};
    EXPECT_EQ(::lstat(path.c_str(), &status), 0) << path;
    return status.st_mode & 07777;
}

class OutputFileTest : public ::testing::Test {
protected:
    fs::path Path(const std::string& name) const { return dir_ / name; }
    // The first name the temporary of `output` is given.
    fs::path FirstTemporary(const std::string& output) const { return Path("." + output + ".tarnwick-0"); }

    // Every name in the folder: what is left behind shows here.
    std::set<std::string> Names() const
    {
        std::set<std::string> names;
        for (const auto& entry : fs::directory_iterator(dir_)) names.insert(entry.path().filename().string());
        return names;
    }

    const ScratchFolder scratch_{"tarnwick-output-test"};
    const fs::path dir_ = scratch_.Path();
};

TEST_F(OutputFileTest, TheOutputKeepsItsModeAndANewOneGetsTheUmasksMode)
{
    const mode_t savedUmask = ::umask(022);
    const struct {
        const char* name;
        int existingMode; // -1: no output yet
        mode_t expected;
    } cases[] = {
        {"private output", 0600, 0600},
        {"group-writable output, beyond the umask", 0664, 0664},
        {"read-only output", 0444, 0444},
        {"new output", -1, 0644},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path output = Path(std::string(c.name) + ".hex");
        if (c.existingMode >= 0) {
            WriteWhole(output, "old");
            ASSERT_EQ(::chmod(output.c_str(), static_cast<mode_t>(c.existingMode)), 0);
        }
        TOutputFile file;
        ASSERT_EQ(file.Create(output.string()), "");
        EXPECT_EQ(ModeOf(file.TemporaryPath()), c.expected); // from the start, not only once renamed
        ASSERT_EQ(file.Commit("new"), "");
        EXPECT_EQ(ReadWhole(output), "new");
        EXPECT_EQ(ModeOf(output), c.expected);
    }
    ::umask(savedUmask);
}

TEST_F(OutputFileTest, ALinkPlantedWhereTheTemporaryGoesIsNotFollowed)
{
    const struct {
        const char* name;
        bool targetExists;
    } cases[] = {{"to a file", true}, {"dangling", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path victim = Path(std::string("victim ") + c.name);
        if (c.targetExists) WriteWhole(victim, "precious");
        const fs::path planted = FirstTemporary("out.hex");
        fs::remove(planted);
        fs::create_symlink(victim, planted);

        TOutputFile file;
        ASSERT_EQ(file.Create(Path("out.hex").string()), "");
        EXPECT_NE(file.TemporaryPath(), planted.string());
        ASSERT_EQ(file.Commit("flash"), "");

        EXPECT_EQ(ReadWhole(Path("out.hex")), "flash");
        EXPECT_TRUE(fs::is_symlink(planted));
        EXPECT_EQ(fs::exists(victim), c.targetExists);
        if (c.targetExists) {
            EXPECT_EQ(ReadWhole(victim), "precious");
        }
    }
}

TEST_F(OutputFileTest, ASecondNameOfTheOldOutputKeepsTheOldContents)
{
    WriteWhole(Path("out.hex"), "old flash");
    fs::create_hard_link(Path("out.hex"), Path("backup.hex"));
    TOutputFile file;
    ASSERT_EQ(file.Create(Path("out.hex").string()), "");
    ASSERT_EQ(file.Commit("new flash"), "");
    EXPECT_EQ(ReadWhole(Path("out.hex")), "new flash");
    EXPECT_EQ(ReadWhole(Path("backup.hex")), "old flash");
    EXPECT_EQ(fs::hard_link_count(Path("backup.hex")), 1u);
}

TEST_F(OutputFileTest, WhatCannotTakeTheOutputIsRefusedAtCreateWithNothingLeft)
{
    WriteWhole(Path("plain-file"), "x");
    fs::create_directory(Path("folder.hex"));
    const struct {
        const char* name;
        std::string output;
        const char* said;
    } cases[] = {
        {"a missing folder", Path("missing/out.hex").string(), "No such file or directory"},
        {"a file in place of the folder", Path("plain-file/out.hex").string(), "Not a directory"},
        {"a device", "/dev/null", "not a regular file"},
        {"a folder", Path("folder.hex").string(), "not a regular file"},
    };
    const auto before = Names();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TOutputFile file;
        const std::string refusal = file.Create(c.output);
        EXPECT_NE(refusal.find(c.said), std::string::npos) << refusal;
        EXPECT_EQ(file.TemporaryPath(), "");
        EXPECT_NE(file.Commit("flash"), "");
    }
    EXPECT_EQ(Names(), before);
    EXPECT_TRUE(fs::is_character_file("/dev/null"));
}

TEST_F(OutputFileTest, AnUncommittedOrFailedTemporaryIsRemovedAndTheOutputStays)
{
    WriteWhole(Path("out.hex"), "old");
    {
        TOutputFile file; // a read stopped before it ended
        ASSERT_EQ(file.Create(Path("out.hex").string()), "");
        EXPECT_TRUE(fs::exists(file.TemporaryPath()));
    }
    EXPECT_EQ(Names(), (std::set<std::string>{"out.hex"}));

    // The output turned into a folder while the flash was read: the
    // rename fails, and nothing of the new file stays.
    TOutputFile file;
    ASSERT_EQ(file.Create(Path("out.hex").string()), "");
    fs::remove(Path("out.hex"));
    fs::create_directories(Path("out.hex") / "inside");
    EXPECT_NE(file.Commit("new"), "");
    EXPECT_EQ(file.TemporaryPath(), "");
    EXPECT_EQ(Names(), (std::set<std::string>{"out.hex"}));
    EXPECT_TRUE(fs::is_directory(Path("out.hex") / "inside"));
}

} // namespace
