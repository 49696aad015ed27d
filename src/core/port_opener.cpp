#include "port_opener.h"

#include "platform/serial_device.h"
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
    return platform::OpenSerialDevice(target, whyNot);
}

PortOpener& CurrentOpener()
{
    static PortOpener opener;
    return opener;
}

// n for "COMn" with n from 1 to 255, the numbers Windows gives; 0 for any
// other name.
int ComNumber(const std::string& portName)
{
    if (portName.size() < 4 || portName.size() > 6 || portName.compare(0, 3, "COM") != 0 || portName[3] == '0')
        return 0;
    int number = 0;
    for (std::size_t i = 3; i < portName.size(); ++i) {
        if (portName[i] < '0' || portName[i] > '9') return 0;
        number = number * 10 + (portName[i] - '0');
    }
    return number <= 255 ? number : 0;
}

} // namespace

bool IsComPortName(const std::string& portName)
{
    const int number = ComNumber(portName);
    return number >= 1 && number <= 4;
}

std::string PortTarget(const std::string& portName, const TLoadSettings& settings)
{
    const int number = ComNumber(portName);
    if (number == 0) return portName;
    if (const auto named = settings.PortTargets.find(portName); named != settings.PortTargets.end() && !named->second.empty())
        return named->second;
    return platform::DefaultSerialDevice(number);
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
