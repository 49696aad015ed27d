#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <vector>

// The value below which `fraction` of the samples lie (nearest rank); 0
// when there are none. Takes a copy, which it partly reorders: a whole
// sort of millions of clock phases is not needed for one rank.
template <typename Sample>
Sample Percentile(std::vector<Sample> samples, double fraction)
{
    if (samples.empty()) return Sample{};
    const auto rank = std::min(static_cast<std::size_t>(fraction * static_cast<double>(samples.size() - 1) + 0.5),
                               samples.size() - 1);
    std::nth_element(samples.begin(), samples.begin() + static_cast<std::ptrdiff_t>(rank), samples.end());
    return samples[rank];
}

// Prints "<name>: min W us, p1 X us, median Y us, p99 Z us, max V us (N samples)".
inline void PrintDistributionUs(const char* name, const std::vector<double>& samplesUs)
{
    std::printf("%s: min %.2f us, p1 %.2f us, median %.2f us, p99 %.2f us, max %.2f us (%zu samples)\n", name,
                Percentile(samplesUs, 0.0), Percentile(samplesUs, 0.01), Percentile(samplesUs, 0.5),
                Percentile(samplesUs, 0.99), Percentile(samplesUs, 1.0), samplesUs.size());
}

// Prints a measured figure beside the one the design mandates, and how far apart.
inline void PrintAgainstMandate(const char* name, double measured, double mandated, const char* unit)
{
    std::printf("%s: %.3f %s (mandated %.3f %s, %+.2f%%)\n", name, measured, unit, mandated, unit,
                (measured - mandated) / mandated * 100.0);
}
