#pragma once

#include <string>

// Why `path` may not receive a read's output, or empty when it may: it
// must be a regular file or not exist yet, never a device or a folder.
std::string OutputRefusal(const std::string& path);

// Replaces the file at `path` with `text` as one step: the text goes to a
// new file beside it, which is then renamed over it, so that a reader sees
// the old file or the new one, never half of either. Returns an empty
// string, or why it could not.
std::string ReplaceFileAtomically(const std::string& path, const std::string& text);
