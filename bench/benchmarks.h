#pragma once

// Each prints its figures to standard output, one "name: value" per line.
void RunLinkBenchmarks();
// What one change of a modem line, and one reading of them, costs on a
// pseudo-terminal, beside the holds.
void RunLineBenchmark();
void RunHexBenchmarks();
void RunFullFlashBenchmark();
// An ATmega328P: its full flash and a 14 KiB image, each written and
// verified at holds of 100, 20, 10 and 5 us and at a measured one, and its
// full EEPROM. All of it takes some 23 minutes; the 14 KiB rows some 8.
struct Mega328pParts {
    bool fullFlash = false;
    bool image14k = false;
    bool eeprom = false;
};
void RunMega328pBenchmark(const Mega328pParts& parts);
// A byte exchanged with and without the line recorder, and the size of a
// full Load's trace.
void RunTraceBenchmarks();
// The ATmega328P fixture with its EEPROM through a simulated FT232R (real
// time) and through an adapter whose line calls take 1 ms each (a virtual
// clock), at holds of 100 and 10 us and a measured one.
void RunUsbBenchmark();
// The FT232R's byte clock measured: the libftdi port against adapters of 64,
// 16 and 1 bytes a second per unit of rate.
void RunUsbClockBenchmark();
// `self` is this program's path: each measurement runs in a fresh process.
void RunMemoryBenchmark(const char* self);
int RunPeakMemoryChild(const char* name, const char* path);
