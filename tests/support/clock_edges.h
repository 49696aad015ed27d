#pragma once

#include "platform/serial_port.h"
#include "platform/time_source.h"
#include "port_opener.h"
#include "sim/simulated_board.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// A port in front of another that writes down when the clock line changed,
// on the clock in use.
class ClockEdges final : public platform::SerialPort {
public:
    ClockEdges(std::unique_ptr<platform::SerialPort> inner, std::vector<std::uint64_t>& edges)
        : inner_(std::move(inner)), edges_(edges)
    {
    }
    bool SetRts(bool asserted) override
    {
        if (asserted != rts_) edges_.push_back(platform::MonotonicNs());
        rts_ = asserted;
        return inner_->SetRts(asserted);
    }
    bool SetDtr(bool asserted) override { return inner_->SetDtr(asserted); }
    bool ReadCts(bool& asserted) override { return inner_->ReadCts(asserted); }

private:
    std::unique_ptr<platform::SerialPort> inner_;
    std::vector<std::uint64_t>& edges_;
    bool rts_ = true;
};

// Makes `board` COM1 for as long as it lives, behind a port that writes
// down on the monotonic clock when the clock line changed. Never a serial
// device: every other name cannot be opened.
class BoardWithClockEdges {
public:
    explicit BoardWithClockEdges(SimulatedBoard& board)
    {
        SetPortOpener([&board, this](const std::string& name, std::string* whyNot) -> std::unique_ptr<platform::SerialPort> {
            if (name != "COM1") {
                if (whyNot) *whyNot = name + ": no benchmark board here";
                return nullptr;
            }
            auto port = board.Connect();
            if (!port) return nullptr;
            return std::make_unique<ClockEdges>(std::move(port), edges);
        });
    }
    ~BoardWithClockEdges() { SetPortOpener({}); }
    BoardWithClockEdges(const BoardWithClockEdges&) = delete;
    BoardWithClockEdges& operator=(const BoardWithClockEdges&) = delete;

    std::vector<std::uint64_t> edges;
};

// The shortest time between two edges from `first` on.
inline std::uint64_t ShortestPhase(const std::vector<std::uint64_t>& edges, std::size_t first = 1,
                                   std::size_t end = SIZE_MAX)
{
    std::uint64_t shortest = UINT64_MAX;
    for (std::size_t i = std::max<std::size_t>(first, 1); i < std::min(end, edges.size()); ++i)
        shortest = std::min(shortest, edges[i] - edges[i - 1]);
    return shortest;
}
