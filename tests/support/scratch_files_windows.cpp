#include "scratch_files.h"

#include "remove_tree_windows.h"

#include <atomic>
#include <windows.h>

namespace scratch {

namespace {

// `stem`-<process>-<ticks>-<count> in the temporary folder, made by
// `make`, which fails when the name is taken; the next count is tried
// until one is free.
template <typename Make>
std::filesystem::path MakeUnique(const std::string& stem, Make make)
{
    static std::atomic<unsigned> count{0};
    wchar_t temp[MAX_PATH + 1] = {};
    if (::GetTempPathW(MAX_PATH + 1, temp) == 0) throw std::runtime_error("no temporary folder");
    const std::wstring start = std::wstring(temp) + std::wstring(stem.begin(), stem.end()) + L"-" +
                               std::to_wstring(::GetCurrentProcessId()) + L"-" + std::to_wstring(::GetTickCount64());
    for (;;) {
        const std::wstring path = start + L"-" + std::to_wstring(count++);
        if (make(path)) return path;
        const DWORD error = ::GetLastError();
        if (error != ERROR_ALREADY_EXISTS && error != ERROR_FILE_EXISTS)
            throw std::runtime_error("cannot make a temporary " + stem + ": error " + std::to_string(error));
    }
}

} // namespace

std::filesystem::path NewFolder(const std::string& stem)
{
    return MakeUnique(stem, [](const std::wstring& path) { return ::CreateDirectoryW(path.c_str(), nullptr) != 0; });
}

std::filesystem::path NewFile(const std::string& stem)
{
    return MakeUnique(stem, [](const std::wstring& path) {
        const HANDLE file =
            ::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file == INVALID_HANDLE_VALUE) return false;
        ::CloseHandle(file);
        return true;
    });
}

void RemoveFolder(const std::filesystem::path& folder) { RemoveTree(folder.wstring()); }

std::FILE* OpenForUpdate(const std::filesystem::path& file) { return ::_wfopen(file.c_str(), L"w+b"); }

} // namespace scratch
