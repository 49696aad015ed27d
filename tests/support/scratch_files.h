#pragma once

#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <system_error>

// Temporary files and folders for tests that run side by side, as many at
// once as the machine has cores. Each name is new and taken in one step,
// so that no other test program, nor a leftover of an earlier run, can
// hold it. std::tmpfile is of no use here: the Windows C run-time names its
// files per process in the root of the drive, programs running at once
// collide, and it hands back NULL.
namespace scratch {

// A new folder, or an empty file, named after `stem` in the temporary
// folder; throws std::runtime_error when none can be made.
std::filesystem::path NewFolder(const std::string& stem);
std::filesystem::path NewFile(const std::string& stem);

// Removes `folder` with everything in it, past MAX_PATH too; errors are
// ignored.
void RemoveFolder(const std::filesystem::path& folder);

// Opens `file` for reading and writing, emptied; null when it cannot.
std::FILE* OpenForUpdate(const std::filesystem::path& file);

} // namespace scratch

// A new, empty folder in the temporary folder, removed with everything in
// it when the object goes.
class ScratchFolder {
public:
    explicit ScratchFolder(const std::string& stem = "tarnwick") : path_(scratch::NewFolder(stem)) {}
    ~ScratchFolder() { scratch::RemoveFolder(path_); }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    const std::filesystem::path& Path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

// A new, empty file in the temporary folder, removed when the object goes.
class ScratchFile {
public:
    explicit ScratchFile(const std::string& stem = "tarnwick") : path_(scratch::NewFile(stem)) {}
    ~ScratchFile()
    {
        std::error_code ignored;
        std::filesystem::remove(path_, ignored);
    }
    ScratchFile(const ScratchFile&) = delete;
    ScratchFile& operator=(const ScratchFile&) = delete;

    const std::filesystem::path& Path() const { return path_; }

private:
    std::filesystem::path path_;
};

// What std::tmpfile gives, on a scratch file of its own: a stream open
// for reading and writing, closed and removed when the object goes.
class ScratchStream {
public:
    explicit ScratchStream(const std::string& stem = "tarnwick")
        : file_(stem), stream_(scratch::OpenForUpdate(file_.Path()))
    {
        if (!stream_) throw std::runtime_error("cannot open " + file_.Path().string());
    }
    ~ScratchStream() { std::fclose(stream_); }
    ScratchStream(const ScratchStream&) = delete;
    ScratchStream& operator=(const ScratchStream&) = delete;

    std::FILE* Get() const { return stream_; }
    const std::filesystem::path& Path() const { return file_.Path(); }

    // Everything written so far, from the start.
    std::string Contents() const
    {
        std::fflush(stream_);
        std::rewind(stream_);
        std::string text;
        char chunk[1024];
        while (const std::size_t n = std::fread(chunk, 1, sizeof chunk, stream_)) text.append(chunk, n);
        return text;
    }

private:
    ScratchFile file_;
    std::FILE* stream_;
};
