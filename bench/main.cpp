#include "benchmarks.h"

#include <cstdio>
#include <cstring>
#include <string>

// Prints the link's and the image transfer's figures on this machine. Runs
// only against simulated boards; no serial device is opened.
//
//   tarnwick_bench [link|lines|hex|flash|memory|trace|usb|usb-clocks|mega328p|mega328p-14k|mega328p-32k|mega328p-eeprom]...
//       (default: all of them but usb and the mega328p ones: mega328p, all
//       three of its parts, takes some 23 minutes; mega328p-14k alone some
//       8; usb some 10)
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
    if (wanted("lines")) RunLineBenchmark();
    if (wanted("hex")) RunHexBenchmarks();
    if (wanted("memory")) RunMemoryBenchmark("/proc/self/exe");
    if (wanted("flash")) RunFullFlashBenchmark();
    if (wanted("trace")) RunTraceBenchmarks();
    if (argc > 1 && wanted("usb")) RunUsbBenchmark();
    if (argc > 1 && wanted("usb-clocks")) RunUsbClockBenchmark();
    if (argc > 1) {
        Mega328pParts parts;
        parts.fullFlash = wanted("mega328p") || wanted("mega328p-32k");
        parts.image14k = wanted("mega328p") || wanted("mega328p-14k");
        parts.eeprom = wanted("mega328p") || wanted("mega328p-eeprom");
        if (parts.fullFlash || parts.image14k || parts.eeprom) RunMega328pBenchmark(parts);
    }
    return 0;
}
