#include "port_opener.h"

#include "line_trace.h"
#include "platform/serial_device.h"
#include "sim/simulated_board.h"

#include <cstdlib>
#include <map>

namespace {

constexpr char kSimTarget[] = "sim";
constexpr char kSimFilePrefix[] = "sim:";

// Boards behind TARNWICK_COMn=sim stay for the life of the program, so
// their flash survives from one Load to the next. Nobody moves JP2 on
// them: it stands in PROG.
SimulatedBoard& SimulatedBoardFor(const std::string& target)
{
    static std::map<std::string, std::unique_ptr<SimulatedBoard>> boards;
    auto& board = boards[target];
    if (!board) {
        board = std::make_unique<SimulatedBoard>();
        if (target.rfind(kSimFilePrefix, 0) == 0) board->AttachFlashFile(target.substr(sizeof kSimFilePrefix - 1));
    }
    return *board;
}

std::unique_ptr<platform::SerialPort> Refuse(std::string* whyNot, const std::string& reason)
{
    if (whyNot) *whyNot = reason;
    return nullptr;
}

std::unique_ptr<platform::SerialPort> OpenDefault(const std::string& portName, std::string* whyNot)
{
    const std::string target = PortTarget(portName);
    if (target.empty()) return Refuse(whyNot, "not one of COM1 to COM4");
    if (target == kSimTarget || target.rfind(kSimFilePrefix, 0) == 0) {
        auto port = SimulatedBoardFor(target).Connect();
        return port ? std::move(port) : Refuse(whyNot, target + ": in use by another program");
    }
    return platform::OpenSerialDevice(target, whyNot);
}

PortOpener& CurrentOpener()
{
    static PortOpener opener;
    return opener;
}

// The port's name and what it stands for, as a trace's header names it.
std::string PortLabel(const std::string& portName)
{
    const std::string target = PortTarget(portName);
    return target.empty() ? portName : portName + " (" + target + ")";
}

} // namespace

std::string PortTarget(const std::string& portName)
{
    if (portName.size() != 4 || portName.compare(0, 3, "COM") != 0) return {};
    const char digit = portName[3];
    if (digit < '1' || digit > '4') return {};
    if (const char* override = std::getenv(("TARNWICK_" + portName).c_str()); override && *override)
        return override;
    return platform::DefaultSerialDevice(digit - '0');
}

std::unique_ptr<platform::SerialPort> OpenPortByName(const std::string& portName, std::string* whyNot)
{
    const PortOpener& opener = CurrentOpener();
    return RecordLinesIfAsked(opener ? opener(portName, whyNot) : OpenDefault(portName, whyNot), PortLabel(portName));
}

void SetPortOpener(PortOpener opener) { CurrentOpener() = std::move(opener); }
