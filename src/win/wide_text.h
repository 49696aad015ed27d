#pragma once

#include <string>

// Windows speaks UTF-16 to its controls; the core names files and writes
// its texts in the system's ANSI code page, as the C library reads them.
std::wstring Wide(const std::string& text);
std::string Narrow(const std::wstring& text);
