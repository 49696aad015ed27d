#pragma once

#include "answering_front_end.h"
#include "board_as_port.h"
#include "load_job.h"
#include "sim/simulated_board.h"

#include <cstdint>
#include <string>
#include <vector>

// A whole Load through the job, as the command line runs it: `board` is
// COM1, every prompt is answered at once, and the image is `text`.
inline TJobResult LoadOnBoard(SimulatedBoard& board, const std::string& text, AnsweringFrontEnd& frontEnd,
                              TDelayLoop& delay, const TLoadSettings& settings = {})
{
    const BoardAsPort com1(board);
    const std::vector<std::uint8_t> image(text.begin(), text.end());
    return TLoadJob(settings, frontEnd, delay).LoadImage("COM1", image, "bench.hex");
}
