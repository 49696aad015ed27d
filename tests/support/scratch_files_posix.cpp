#include "scratch_files.h"

#include <cstdlib>
#include <unistd.h>

namespace scratch {

namespace {

// mkdtemp's and mkstemp's pattern: `stem` and six characters they choose.
std::string Pattern(const std::string& stem)
{
    return (std::filesystem::temp_directory_path() / (stem + "-XXXXXX")).string();
}

} // namespace

std::filesystem::path NewFolder(const std::string& stem)
{
    std::string name = Pattern(stem);
    if (!::mkdtemp(name.data())) throw std::runtime_error("cannot make a temporary folder " + name);
    return name;
}

std::filesystem::path NewFile(const std::string& stem)
{
    std::string name = Pattern(stem);
    const int file = ::mkstemp(name.data());
    if (file < 0) throw std::runtime_error("cannot make a temporary file " + name);
    ::close(file);
    return name;
}

void RemoveFolder(const std::filesystem::path& folder)
{
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
}

std::FILE* OpenForUpdate(const std::filesystem::path& file) { return std::fopen(file.c_str(), "w+b"); }

} // namespace scratch
