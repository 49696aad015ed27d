#pragma once

#include "clock_edges.h"
#include "sim/simulated_board.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

// The clock phases (times between two edges, in ns) of the edges in
// [first, end).
inline std::vector<std::uint64_t> PhasesNs(const std::vector<std::uint64_t>& edges, std::size_t first, std::size_t end)
{
    std::vector<std::uint64_t> phases;
    end = std::min(end, edges.size());
    for (std::size_t i = first + 1; i < end; ++i) phases.push_back(edges[i] - edges[i - 1]);
    return phases;
}

// Where the writing and verification begin: the first clock edge after the
// last Chip Erase the board received (each instruction is 32 clock pulses,
// two edges each). `edges.size()` when the board saw no erase. The board
// must keep every instruction of the job in its history.
inline std::size_t FirstEdgeAfterTheErase(const SimulatedBoard& board, const std::vector<std::uint64_t>& edges)
{
    constexpr std::size_t kEdgesPerInstruction = 32 * 2;
    const auto& instructions = board.Instructions();
    const auto erase = std::find_if(instructions.rbegin(), instructions.rend(),
                                    [](const auto& i) { return i.bytes[0] == 0xAC && i.bytes[1] == 0x80; });
    if (erase == instructions.rend()) return edges.size();
    // The erase's first rising edge was written down just before the chip saw it.
    const auto after = std::upper_bound(edges.begin(), edges.end(), erase->startNs);
    if (after == edges.begin()) return edges.size();
    const auto eraseStart = static_cast<std::size_t>(after - edges.begin()) - 1;
    return std::min(eraseStart + kEdgesPerInstruction, edges.size());
}

// Every other phase from the first: the clock pulses when `phases` begins
// with a pulse (`offset` 0), the gaps between them with `offset` 1.
inline std::vector<std::uint64_t> EveryOther(const std::vector<std::uint64_t>& phases, std::size_t offset)
{
    std::vector<std::uint64_t> chosen;
    for (std::size_t i = offset; i < phases.size(); i += 2) chosen.push_back(phases[i]);
    return chosen;
}
