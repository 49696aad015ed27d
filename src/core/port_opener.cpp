#include "port_opener.h"

#include "platform/linux_serial_port.h"
#include "sim/sim_target.h"
#include "sim/simulated_board.h"

#include <map>

namespace {

// Boards behind a "sim" target stay for the life of the program, one per
// target, so their flash survives from one Load to the next. Nobody moves
// JP2 on them: it stands in PROG.
SimulatedBoard& SimulatedBoardFor(const std::string& target, const SimTarget& named)
{
    static std::map<std::string, std::unique_ptr<SimulatedBoard>> boards;
    auto& board = boards[target];
    if (!board) {
        board = std::make_unique<SimulatedBoard>(*named.chip);
        if (!named.flashFile.empty()) board->AttachFlashFile(named.flashFile);
    }
    return *board;
}

std::unique_ptr<platform::SerialPort> Refuse(std::string* whyNot, const std::string& reason)
{
    if (whyNot) *whyNot = reason;
    return nullptr;
}

std::unique_ptr<platform::SerialPort> OpenTarget(const std::string& target, std::string* whyNot)
{
    if (target.empty()) return Refuse(whyNot, "no port named");
    if (NamesSimulatedBoard(target)) {
        const std::optional<SimTarget> named = ParseSimTarget(target, whyNot);
        if (!named) return nullptr;
        auto port = SimulatedBoardFor(target, *named).Connect();
        return port ? std::move(port) : Refuse(whyNot, target + ": in use by another program");
    }
    return platform::LinuxSerialPort::Open(target, whyNot);
}

PortOpener& CurrentOpener()
{
    static PortOpener opener;
    return opener;
}

} // namespace

bool IsComPortName(const std::string& portName)
{
    return portName.size() == 4 && portName.compare(0, 3, "COM") == 0 && portName[3] >= '1' && portName[3] <= '4';
}

std::string PortTarget(const std::string& portName, const TLoadSettings& settings)
{
    if (!IsComPortName(portName)) return portName;
    if (const auto named = settings.PortTargets.find(portName); named != settings.PortTargets.end() && !named->second.empty())
        return named->second;
    return std::string("/dev/ttyS") + static_cast<char>(portName[3] - 1);
}

std::string PortLabel(const std::string& portName, const TLoadSettings& settings)
{
    const std::string target = PortTarget(portName, settings);
    return target == portName ? portName : portName + " (" + target + ")";
}

std::unique_ptr<platform::SerialPort> OpenPortByName(const std::string& portName, const TLoadSettings& settings,
                                                     std::string* whyNot)
{
    const PortOpener& opener = CurrentOpener();
    return opener ? opener(portName, whyNot) : OpenTarget(PortTarget(portName, settings), whyNot);
}

void SetPortOpener(PortOpener opener) { CurrentOpener() = std::move(opener); }
