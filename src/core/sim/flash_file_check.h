#pragma once

#include <cstddef>
#include <string>

// Why the file at `path` may not keep a simulated chip's flash of
// `flashBytes` bytes, or empty when it may. It may when it does not exist
// yet (it is then created erased) or when it is a regular file of exactly
// that size. Never a device, a folder or a FIFO, which the board would
// write its flash into; never a file of another size, which is some other
// file; and never `protectedPath` (the image being loaded or the output
// being read; empty for none), under any of its names.
std::string FlashFileRefusal(const std::string& path, std::size_t flashBytes, const std::string& protectedPath);
