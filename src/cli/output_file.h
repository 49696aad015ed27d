#pragma once

#include <string>

// The file a read writes, replaced as one step: the new contents go to a
// temporary file beside the output, which is then renamed over it, so that
// a reader sees the old file or the new one, never half of either, and a
// second name (hard link) of the old file keeps the old contents.
//
// Create() comes before the port opens: a folder that is missing or cannot
// be written to is found before a long read, not after it. The temporary is
// a new file (never one that exists already, nor where a symbolic link
// points), with the output's mode when the output exists. Commit() writes
// the text, puts it on the disk and renames it over the output. A
// temporary that was never committed is removed with the object.
class TOutputFile {
public:
    TOutputFile() = default;
    ~TOutputFile();
    TOutputFile(const TOutputFile&) = delete;
    TOutputFile& operator=(const TOutputFile&) = delete;

    // Checks `path` (a regular file or none yet, never a device or a
    // folder) and creates the temporary. Empty, or why it cannot.
    std::string Create(const std::string& path);

    // Writes `text`, syncs it and renames it over the output, then syncs
    // the folder. Empty, or why it could not (the temporary is gone then,
    // the output as it was).
    std::string Commit(const std::string& text);

    // The temporary's path while there is one; empty otherwise.
    const std::string& TemporaryPath() const { return temporary_; }

private:
    void Discard();
    std::string Failure(const std::string& why);

    std::string path_;
    std::string temporary_;
    int fd_ = -1;
};
