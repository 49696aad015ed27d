#include "output_file.h"

#include <filesystem>
#include <fstream>
#include <system_error>

namespace fs = std::filesystem;

namespace {

fs::path TemporaryBeside(const fs::path& target)
{
    for (int attempt = 0;; ++attempt) {
        fs::path candidate = target;
        candidate.replace_filename("." + target.filename().string() + ".tarnwick-" + std::to_string(attempt));
        std::error_code error;
        if (!fs::exists(fs::symlink_status(candidate, error))) return candidate;
    }
}

} // namespace

std::string OutputRefusal(const std::string& path)
{
    std::error_code error;
    const fs::file_status status = fs::status(path, error);
    if (status.type() == fs::file_type::not_found) return {};
    if (error) return path + ": " + error.message();
    if (!fs::is_regular_file(status)) return path + ": not a regular file; it would not be replaced";
    return {};
}

std::string ReplaceFileAtomically(const std::string& path, const std::string& text)
{
    if (std::string refusal = OutputRefusal(path); !refusal.empty()) return refusal;
    const fs::path temporary = TemporaryBeside(path);
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out.write(text.data(), static_cast<std::streamsize>(text.size()));
        out.flush();
        if (!out) {
            std::error_code ignored;
            fs::remove(temporary, ignored);
            return path + ": cannot write " + temporary.string();
        }
    }
    std::error_code error;
    fs::rename(temporary, path, error);
    if (!error) return {};
    fs::remove(temporary, error);
    return path + ": " + error.message();
}
