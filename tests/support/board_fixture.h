#pragma once

#include "communic.h"
#include "communic_passes.h"
#include "platform/manual_time.h"
#include "recording_reporter.h"
#include "sim/simulated_board.h"

#include <array>
#include <cstdint>
#include <memory>

// A simulated board on a manual clock, connected through a link whose waits
// are empty, with a reporter recording the status line. Sleeps return at
// once and move the board's clock, so the 4 ms write pauses still count.
struct BoardFixture {
    explicit BoardFixture(std::size_t flashWords = 1024) : board(flashWords) { ConnectOnManualClock(); }
    explicit BoardFixture(const SimulatedChip& chip) : board(chip) { ConnectOnManualClock(); }
    ~BoardFixture()
    {
        port.reset();
        platform::SetTimeSource(nullptr);
    }
    BoardFixture(const BoardFixture&) = delete;
    BoardFixture& operator=(const BoardFixture&) = delete;

    // Clocks one four-byte instruction through the link; returns the byte
    // the chip answered during the fourth.
    std::uint8_t Send(const std::array<std::uint8_t, 4>& bytes)
    {
        std::uint8_t answer = 0;
        for (std::uint8_t b : bytes) answer = ExchangeByte(&link, b);
        return answer;
    }

    void ConnectOnManualClock()
    {
        platform::SetTimeSource(&time);
        delay.Calibrated = 1;
        delay.LoopsPerSecond = 0; // every WaitNs spins no loop
        port = board.Connect();
        link = TProgrammerLink{port.get(), &delay, &reporter};
    }

    platform::ManualTime time;
    SimulatedBoard board;
    TDelayLoop delay;
    RecordingReporter reporter;
    std::unique_ptr<platform::SerialPort> port;
    TProgrammerLink link{};
};
