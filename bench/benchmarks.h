#pragma once

// Each prints its figures to standard output, one "name: value" per line.
void RunLinkBenchmarks();
void RunHexBenchmarks();
