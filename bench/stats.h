#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <vector>

// The value below which `fraction` of the samples lie (nearest rank).
inline double Percentile(std::vector<double> samples, double fraction)
{
    if (samples.empty()) return 0.0;
    std::sort(samples.begin(), samples.end());
    const auto rank = static_cast<std::size_t>(fraction * static_cast<double>(samples.size() - 1) + 0.5);
    return samples[std::min(rank, samples.size() - 1)];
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
