#pragma once

// Each prints its figures to standard output, one "name: value" per line.
void RunLinkBenchmarks();
void RunHexBenchmarks();
void RunFullFlashBenchmark();
// An ATmega328P's full flash and full EEPROM, some 11 minutes.
void RunMega328pBenchmark();
// A byte exchanged with and without the line recorder, and the size of a
// full Load's trace.
void RunTraceBenchmarks();
// `self` is this program's path: each measurement runs in a fresh process.
void RunMemoryBenchmark(const char* self);
int RunPeakMemoryChild(const char* name, const char* path);
