#include "port_opener.h"

#include "line_choice.h"
#include "port_checks.h"
#ifdef _WIN32
#include "platform/d2xx_bitbang_port.h"
#endif
#include "platform/console_device.h"
#include "platform/serial_device.h"
#include "platform/time_source.h"
#include "sim/flash_file_check.h"
#include "sim/sim_target.h"
#include "sim/simulated_board.h"
#include "sim/simulated_ft232r.h"

#include <map>

namespace {

std::unique_ptr<platform::SerialPort> Refuse(std::string* whyNot, const std::string& reason)
{
    if (whyNot) *whyNot = reason;
    return nullptr;
}

// Why the board may not keep its memories in the files beside `flashFile`
// (the flash's, the EEPROM's and the fuses'), or empty: each is refused
// as the flash file is, and none may be a file the job reads or writes.
std::string BoardFilesRefusal(const SimTarget& named, const std::vector<std::string>& protectedFiles)
{
    for (const auto& [file, bytes] : SimulatedBoard::FilesKept(*named.chip, named.flashFile)) {
        for (const std::string& spared : protectedFiles)
            if (std::string refusal = FlashFileRefusal(file, bytes, spared); !refusal.empty())
                return file + ": " + refusal;
        if (std::string refusal = FlashFileRefusal(file, bytes, {}); !refusal.empty()) return file + ": " + refusal;
    }
    return {};
}

// The simulated FT232R in front of the board of a "sim-ft232r" target,
// kept with the board.
SimulatedFt232r& SimulatedAdapterFor(const std::string& target, SimulatedBoard& board)
{
    static std::map<std::string, std::unique_ptr<SimulatedFt232r>> adapters;
    auto& adapter = adapters[target];
    if (!adapter) adapter = std::make_unique<SimulatedFt232r>(board);
    return *adapter;
}

// The crystal (or external clock) on the simulated board, for a chip
// whose fuses choose it.
constexpr std::uint64_t kSimulatedBoardCrystalHz = 16000000;

// The simulated board wired as the job assumes: JP2, or RESET on TXD with
// either polarity.
SimulatedBoard::ResetWiring SimulatedWiringFor(TResetWiring wiring)
{
    switch (wiring) {
    case TResetWiring::Jumper: break;
    case TResetWiring::Txd: return SimulatedBoard::ResetWiring::TxdBreakLow;
    case TResetWiring::InvertedTxd: return SimulatedBoard::ResetWiring::TxdBreakHigh;
    }
    return SimulatedBoard::ResetWiring::Jumper;
}

// Boards behind a "sim" target stay for the life of the program, one per
// target, so their flash survives from one Load to the next. Nobody moves
// JP2 on them: it stands in PROG. Their RESET is wired as the settings
// say, on TXD when they name a cable. A flash file is looked at again at
// every connection, as it may have changed in between, and a board whose
// file cannot be created is not kept.
std::unique_ptr<platform::SerialPort> ConnectSimulatedBoard(const std::string& target, const SimTarget& named,
                                                            const std::vector<std::string>& protectedFiles,
                                                            TResetWiring reset, std::string* whyNot)
{
    static std::map<std::string, std::unique_ptr<SimulatedBoard>> boards;
    if (!named.flashFile.empty()) {
        const std::string refusal = BoardFilesRefusal(named, protectedFiles);
        if (!refusal.empty()) return Refuse(whyNot, refusal);
    }
    auto board = boards.find(target);
    if (board == boards.end()) {
        auto created = std::make_unique<SimulatedBoard>(*named.chip);
        // Its chip misses levels too short for the clock its fuses select,
        // as a real one does; on a crystal it runs at the board's.
        created->FollowTheChipsClock(kSimulatedBoardCrystalHz);
        if (!named.flashFile.empty() && !created->AttachFlashFile(named.flashFile))
            return Refuse(whyNot, named.flashFile + ": cannot be created");
        board = boards.emplace(target, std::move(created)).first;
    }
    board->second->SetResetWiring(SimulatedWiringFor(reset));
    auto port = named.behindFt232r ? SimulatedAdapterFor(target, *board->second).Open() : board->second->Connect();
    return port ? std::move(port) : Refuse(whyNot, target + ": in use by another program");
}

#ifdef _WIN32

std::unique_ptr<platform::SerialPort> OpenFtdi(const platform::TFtdiWhere& where, std::string* whyNot)
{
    return platform::OpenD2xxBitBang(where, whyNot);
}

#else

std::unique_ptr<platform::SerialPort> OpenFtdi(const platform::TFtdiWhere& where, std::string* whyNot)
{
    return platform::OpenFtdiBitBang(where, whyNot);
}

#endif

// An FT232R behind the device: in synchronous bit-bang, once nobody else
// has the device open (the check opens and closes it, as a modem-line port
// would be opened). Null when the modem lines are to be used, with the
// reason in `note` when there is one; `fellBack` when the FT232R was tried
// and not taken: libftdi may have had it and let it go, and its serial
// device be on its way back.
std::unique_ptr<platform::SerialPort> OpenBitBangBehind(const std::string& device, std::string* whyNot,
                                                       std::string* note, bool& refused, bool& fellBack)
{
    const TLineChoice choice = ChooseLines(device, platform::SerialPortSourceInForce());
    if (note) *note = choice.Note;
    if (!choice.BitBang) return nullptr;
#ifndef _WIN32
    if (!platform::OpenSerialDevice(device, whyNot)) {
        refused = true;
        return nullptr;
    }
#else
    // D2XX's own open refuses a device that another program holds, and
    // the COM port is then tried on its modem lines, which says so.
    static_cast<void>(whyNot);
    static_cast<void>(refused);
#endif
    std::string problem;
    if (auto port = OpenFtdi(choice.Where, &problem)) return port;
    if (note) *note = "FT232R: " + problem + "; the modem lines, one call at a time";
    fellBack = true;
    return nullptr;
}

std::unique_ptr<platform::SerialPort> OpenTarget(const std::string& target, const TLoadSettings& settings,
                                                 const std::vector<std::string>& protectedFiles, std::string* whyNot,
                                                 std::string* note)
{
    if (target.empty()) return Refuse(whyNot, "no port named");
    if (NamesSimulatedBoard(target)) {
        const std::optional<SimTarget> named = ParseSimTarget(target, whyNot);
        if (!named) return nullptr;
        return ConnectSimulatedBoard(target, *named, protectedFiles, settings.Reset, whyNot);
    }
    if (NamesFtdiAdapter(target)) {
        if (std::string refusal = FtdiAdapterInUse(target, platform::SerialPortSourceInForce()); !refusal.empty())
            return Refuse(whyNot, refusal);
        return OpenFtdi(FtdiAdapterNamed(target), whyNot);
    }
    // Looked at before the open: opening a device can already switch its
    // lines.
    if (std::string refusal = ConsoleRefusal(target); !refusal.empty()) return Refuse(whyNot, refusal);
    if (!settings.ModemLinesOnly) {
        bool refused = false;
        bool fellBack = false;
        if (auto port = OpenBitBangBehind(target, whyNot, note, refused, fellBack)) return port;
        if (refused) return nullptr;
        if (fellBack) return OpenSerialDeviceOnceBack(target, whyNot);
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

// "COM5" for "\\.\COM5": the port's name without the prefix of
// Windows' device namespace; any other name as it stands.
std::string WithoutDeviceNamespace(const std::string& target)
{
    const std::string prefix = "\\\\.\\";
    return target.rfind(prefix, 0) == 0 ? target.substr(prefix.size()) : target;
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
                                                     std::string* whyNot, const std::string& protectedFile,
                                                     std::string* note)
{
    return OpenPortByName(portName, settings, whyNot,
                          protectedFile.empty() ? std::vector<std::string>{} : std::vector<std::string>{protectedFile},
                          note);
}

std::unique_ptr<platform::SerialPort> OpenPortByName(const std::string& portName, const TLoadSettings& settings,
                                                     std::string* whyNot,
                                                     const std::vector<std::string>& protectedFiles,
                                                     std::string* note)
{
    const PortOpener& opener = CurrentOpener();
    if (opener) return opener(portName, whyNot);
    if (std::string refusal = ModemLinesRefusal(portName, settings); !refusal.empty()) return Refuse(whyNot, refusal);
    return OpenTarget(PortTarget(portName, settings), settings, protectedFiles, whyNot, note);
}

namespace {

bool EndsWith(const std::string& text, const std::string& end)
{
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// The reasons of a device node that the kernel and udev are still making.
bool NotBackYet(const std::string& whyNot)
{
    return EndsWith(whyNot, ": no such device") || EndsWith(whyNot, ": permission denied");
}

constexpr std::uint32_t kSerialDevicePollMs = 50;

} // namespace

std::unique_ptr<platform::SerialPort> OpenSerialDeviceOnceBack(const std::string& device, std::string* whyNot)
{
    const std::uint32_t start = platform::GetTickCount();
    for (;;) {
        std::string why;
        if (auto port = platform::OpenSerialDevice(device, &why)) return port;
        if (!NotBackYet(why) || platform::GetTickCount() - start >= kSerialDeviceReturnMs) {
            if (whyNot) *whyNot = why;
            return nullptr;
        }
        platform::Sleep(kSerialDevicePollMs);
    }
}

std::string ConsoleRefusal(const std::string& target)
{
    if (NamesSimulatedBoard(target)) return {};
    const std::string name = platform::SystemConsoleName(target);
    if (name.empty()) return {};
    if (name == "console") return target + " is the system console";
    return target + " is the system console (console=" + name + ")";
}

std::vector<TOfferedPort> OfferedPorts(const TLoadSettings& settings)
{
    const std::vector<platform::SerialPortInfo> machine = platform::ListSerialPorts();
    const auto onMachine = [&](const std::string& name) -> const platform::SerialPortInfo* {
        for (const platform::SerialPortInfo& port : machine)
            if (port.Name == name) return &port;
        return nullptr;
    };
    std::vector<TOfferedPort> ports;
    for (int number = 1; number <= 4; ++number) {
        TOfferedPort port;
        port.Name = "COM" + std::to_string(number);
        port.Target = PortTarget(port.Name, settings);
        port.Refusal = ConsoleRefusal(port.Target);
        const platform::SerialPortInfo* found = onMachine(WithoutDeviceNamespace(port.Target));
        port.Present = found || NamesSimulatedBoard(port.Target);
        if (found) port.Description = found->Description;
        ports.push_back(port);
    }
    for (const platform::SerialPortInfo& found : machine) {
        if (IsComPortName(found.Name)) continue; // offered already, as COMn
        TOfferedPort port;
        port.Name = found.Name;
        port.Target = PortTarget(found.Name, settings);
        port.Refusal = ConsoleRefusal(port.Target);
        port.Description = found.Description;
        port.Present = true;
        ports.push_back(port);
    }
    return ports;
}

void SetPortOpener(PortOpener opener) { CurrentOpener() = std::move(opener); }
