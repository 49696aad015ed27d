#pragma once

#include "scratch_files.h"

#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

// tarnwick-cli run as a process: its arguments, what it reads on standard
// input, and what it printed and how it ended.
struct CliRun {
    int status = -1; // the exit status
    std::string out;
    std::string err;
};

inline std::string ReadWhole(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Runs the program with `args` in an environment of `env` ("NAME=value")
// alone, feeding it `input`, or with standard input closed when
// `inputClosed`. `whileRunning` (optional) is called with the child's pid
// and the path of its standard output as it grows.
inline CliRun RunCli(const std::vector<std::string>& args, const std::vector<std::string>& env,
                     const std::string& input = {},
                     const std::function<void(pid_t, const std::filesystem::path&)>& whileRunning = {},
                     bool inputClosed = false)
{
    const ScratchFolder streams("tarnwick-cli-run");
    const auto inPath = streams / "in";
    const auto outPath = streams / "out";
    const auto errPath = streams / "err";
    std::ofstream(inPath, std::ios::binary) << input;

    std::vector<std::string> argv = {TARNWICK_CLI_PATH};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> argvPointers;
    for (std::string& arg : argv) argvPointers.push_back(arg.data());
    argvPointers.push_back(nullptr);
    std::vector<std::string> envCopy = env;
    std::vector<char*> envPointers;
    for (std::string& entry : envCopy) envPointers.push_back(entry.data());
    envPointers.push_back(nullptr);

    const pid_t child = ::fork();
    if (child == 0) {
        const int in = ::open(inPath.c_str(), O_RDONLY);
        const int out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (inputClosed) ::close(0);
        else ::dup2(in, 0);
        ::dup2(out, 1);
        ::dup2(err, 2);
        ::execve(argvPointers[0], argvPointers.data(), envPointers.data());
        ::_exit(127);
    }
    if (whileRunning) whileRunning(child, outPath);
    int raw = 0;
    ::waitpid(child, &raw, 0);
    CliRun run;
    run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
    run.out = ReadWhole(outPath);
    run.err = ReadWhole(errPath);
    return run;
}
