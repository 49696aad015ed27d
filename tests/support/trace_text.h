#pragma once

// Reading a line trace back in the tests.

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

// The whole file, byte for byte; empty when it cannot be read.
inline std::string ReadText(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The lines of a trace after its header.
inline std::string Body(const std::string& trace)
{
    const std::string end = "$enddefinitions $end\n";
    const std::size_t at = trace.find(end);
    return at == std::string::npos ? std::string() : trace.substr(at + end.size());
}
