// The tests' own scratch files: each under a name no other one has, even
// when many are made at once, and gone with their object.

#include "scratch_files.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;

TEST(ScratchFiles, ManyMadeAtOnceHaveNamesOfTheirOwnAndGoWithTheirObjects)
{
    constexpr int kThreads = 8;
    constexpr int kEach = 25;
    std::vector<std::unique_ptr<ScratchFolder>> folders(kThreads * kEach);
    std::vector<std::unique_ptr<ScratchFile>> files(kThreads * kEach);
    std::vector<std::thread> makers;
    for (int t = 0; t < kThreads; ++t)
        makers.emplace_back([&, t] {
            for (int i = t * kEach; i < (t + 1) * kEach; ++i) {
                folders[i] = std::make_unique<ScratchFolder>("tarnwick-scratch-test");
                files[i] = std::make_unique<ScratchFile>("tarnwick-scratch-test");
            }
        });
    for (std::thread& maker : makers) maker.join();

    std::set<fs::path> names;
    for (const auto& folder : folders) {
        EXPECT_TRUE(fs::is_directory(folder->Path())) << folder->Path();
        EXPECT_TRUE(fs::is_empty(folder->Path())) << folder->Path();
        names.insert(folder->Path());
    }
    for (const auto& file : files) {
        EXPECT_TRUE(fs::is_regular_file(file->Path())) << file->Path();
        EXPECT_EQ(fs::file_size(file->Path()), 0u);
        names.insert(file->Path());
    }
    EXPECT_EQ(names.size(), folders.size() + files.size());

    // A folder goes with what was put in it.
    std::ofstream(*folders[0] / "inside.txt") << "x";
    fs::create_directories(*folders[0] / "below" / "further");
    folders.clear();
    files.clear();
    for (const fs::path& name : names) EXPECT_FALSE(fs::exists(name)) << name;
}

TEST(ScratchFiles, AStreamReadsBackWhatWasWrittenAndItsFileGoesWithIt)
{
    fs::path file;
    {
        const ScratchStream stream("tarnwick-scratch-test");
        file = stream.Path();
        std::fputs("first line\n", stream.Get());
        EXPECT_EQ(stream.Contents(), "first line\n");
        std::fputs("second\n", stream.Get()); // after a read, writing goes on at the end
        EXPECT_EQ(stream.Contents(), "first line\nsecond\n");
        EXPECT_EQ(fs::file_size(file), 18u);
    }
    EXPECT_FALSE(fs::exists(file)) << file;
}

} // namespace
