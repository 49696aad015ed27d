#include "benchmarks.h"

#include <cstdio>
#include <cstring>
#include <string>

// Prints the link's and the image transfer's figures on this machine. Runs
// only against simulated boards; no serial device is opened.
//
//   tarnwick_bench [link|hex|flash|memory|trace|mega328p]...
//       (default: all of them but mega328p, which takes some 11 minutes)
int main(int argc, char** argv)
{
    if (argc == 4 && std::strcmp(argv[1], "peak-memory") == 0) return RunPeakMemoryChild(argv[2], argv[3]);

    auto wanted = [&](const char* name) {
        if (argc == 1) return true;
        for (int i = 1; i < argc; ++i)
            if (std::strcmp(argv[i], name) == 0) return true;
        return false;
    };
    if (wanted("link")) RunLinkBenchmarks();
    if (wanted("hex")) RunHexBenchmarks();
    if (wanted("memory")) RunMemoryBenchmark("/proc/self/exe");
    if (wanted("flash")) RunFullFlashBenchmark();
    if (wanted("trace")) RunTraceBenchmarks();
    if (argc > 1 && wanted("mega328p")) RunMega328pBenchmark();
    return 0;
}
