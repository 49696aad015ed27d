#include "benchmarks.h"

#include <cstdio>
#include <cstring>

// Prints the link's and the image transfer's figures on this machine. Runs
// only against simulated boards; no serial device is opened.
int main(int argc, char** argv)
{
    const bool onlyLink = argc > 1 && std::strcmp(argv[1], "link") == 0;
    const bool onlyHex = argc > 1 && std::strcmp(argv[1], "hex") == 0;
    if (!onlyHex) RunLinkBenchmarks();
    if (!onlyLink) RunHexBenchmarks();
    return 0;
}
