// Reading the file to program: only regular files, the bytes exactly as
// they are (no line ends translated, no end at a Ctrl-Z), nothing of 2 GiB
// or more.

#include "image_file.h"
#include "scratch_files.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

const Bytes kImage = {':', '0', '0', '\r', '\n', 0x00, 0xFF, '\r', 0x1A, '\n', 'x'};

// A scratch folder with a file, an empty file, a folder and two files too
// large to take.
class ImageFile : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        scratch_ = std::make_unique<ScratchFolder>("tarnwick-image");
        std::ofstream(Path("image.hex"), std::ios::binary)
            .write(reinterpret_cast<const char*>(kImage.data()), static_cast<std::streamsize>(kImage.size()));
        std::ofstream(Path("empty.hex"), std::ios::binary);
        fs::create_directory(Path("folder.hex"));
        // Sparse: one byte written at the end gives the size without the
        // disk space.
        for (const auto& [name, size] : {std::pair{"huge.hex", kMaxImageBytes}, std::pair{"huger.hex", kMaxImageBytes * 2}}) {
            std::ofstream out(Path(name), std::ios::binary);
            out.seekp(static_cast<std::streamoff>(size - 1));
            out.put('\0');
            ASSERT_TRUE(out.good()) << name;
        }
    }
    static void TearDownTestSuite() { scratch_.reset(); }

    static std::string Path(const std::string& name) { return (*scratch_ / name).string(); }

    static std::unique_ptr<ScratchFolder> scratch_;
};

std::unique_ptr<ScratchFolder> ImageFile::scratch_;

struct Case {
    const char* what;
    std::string name; // in the scratch folder unless empty
    bool accepted;
    Bytes image;
    const char* whyNot; // for a file refused: what the operator is told
};

TEST_F(ImageFile, ReadsOnlyRegularFilesByteForByte)
{
    const Case cases[] = {
        {"regular file, bytes unchanged", "image.hex", true, kImage, ""},
        {"empty file", "empty.hex", true, {}, ""},
        {"missing", "missing.hex", false, {}, "no such file"},
        {"empty name", "", false, {}, "no such file"},
        {"folder", "folder.hex", false, {}, "a folder, not a file"},
        {"2 GiB", "huge.hex", false, {}, "2 GiB or more"},
        {"4 GiB", "huger.hex", false, {}, "2 GiB or more"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = c.name.empty() ? c.name : Path(c.name);
        std::string whyNot = "untouched";
        const auto read = ReadImageFile(path, &whyNot);
        ASSERT_EQ(read.has_value(), c.accepted);
        if (c.accepted) {
            EXPECT_EQ(*read, c.image);
            EXPECT_EQ(whyNot, "untouched");
        } else {
            EXPECT_EQ(whyNot, c.whyNot);
        }
        EXPECT_EQ(ReadImageFile(path).has_value(), c.accepted) << "the same without asking why";
    }
}

} // namespace
