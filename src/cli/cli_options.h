#pragma once

#include <cstdint>
#include <optional>
#include <string>

enum class TCliCommand { Write, Verify, Read, Help, Version };

// What the command line asked for.
struct TCliOptions {
    TCliCommand Command = TCliCommand::Help;
    std::string File;
    std::string Port = "COM1";
    bool AnswerPrompts = false;
    bool Quiet = false;
    std::optional<std::string> TracePath;
    std::optional<std::uint32_t> PhaseNs;
    std::uint32_t Words = 1024;
};

struct TCliParse {
    std::optional<TCliOptions> Options;
    std::string Error; // for the operator when Options is empty
};

TCliParse ParseCommandLine(int argc, const char* const argv[]);

// The usage text that --help prints.
std::string UsageText();
