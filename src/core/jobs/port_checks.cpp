#include "port_checks.h"

#include "line_choice.h"
#include "platform/file_paths.h"
#include "port_opener.h"
#include "sim/sim_target.h"
#include "sim/simulated_board.h"

namespace {

std::optional<SimTarget> SimulatedBoardBehind(const std::string& portName, const TLoadSettings& settings)
{
    const std::string target = PortTarget(portName, settings);
    if (!NamesSimulatedBoard(target)) return std::nullopt;
    return ParseSimTarget(target);
}

} // namespace

std::vector<std::string> SimulatedBoardFiles(const std::string& portName, const TLoadSettings& settings)
{
    const std::optional<SimTarget> board = SimulatedBoardBehind(portName, settings);
    if (!board || board->flashFile.empty()) return {};
    std::vector<std::string> files;
    for (const SimulatedBoard::KeptFile& kept : SimulatedBoard::FilesKept(*board->chip, board->flashFile))
        files.push_back(kept.path);
    return files;
}

std::string TraceFileRefusal(const std::string& portName, const TLoadSettings& settings,
                             const std::vector<std::string>& jobFiles)
{
    const std::string& trace = settings.TracePath;
    if (trace.empty()) return {};
    for (const std::string& file : jobFiles)
        if (!file.empty() && platform::NameOneFile(trace, file))
            return trace + " and " + file + " are one file: the trace would replace a file of the job";
    for (const std::string& file : SimulatedBoardFiles(portName, settings))
        if (platform::NameOneFile(trace, file))
            return trace + " and " + file
                   + " are one file: the trace would replace a file of the simulated board";
    return {};
}

std::string ModemLinesRefusal(const std::string& portName, const TLoadSettings& settings)
{
    if (!settings.ModemLinesOnly) return {};
    const std::string target = PortTarget(portName, settings);
    if (NamesFtdiAdapter(target))
        return target + " is an FT232R reached in synchronous bit-bang only, and the modem lines were asked for"
                        " (--lines modem, TARNWICK_LINES=modem): name its serial port instead";
    const std::optional<SimTarget> board = SimulatedBoardBehind(portName, settings);
    if (board && board->behindFt232r)
        return target + " is a simulated FT232R in synchronous bit-bang only, and the modem lines were asked for"
                        " (--lines modem, TARNWICK_LINES=modem): name the board as sim instead";
    return {};
}
