#include "platform/d2xx_library.h"

#include <mutex>

namespace platform {
namespace {

constexpr wchar_t kUsualName[] = L"ftd2xx.dll";

std::wstring& NameInForce()
{
    static std::wstring name;
    return name;
}

template <typename Function>
bool Find(HMODULE library, const char* name, Function& function)
{
    function = reinterpret_cast<Function>(reinterpret_cast<void*>(::GetProcAddress(library, name)));
    return function != nullptr;
}

std::optional<TD2xxFunctions> Load(const std::wstring& name)
{
    // Only the program's folder and the system folder: never the current
    // folder, where anyone's DLL could lie.
    const HMODULE library = ::LoadLibraryExW(name.c_str(), nullptr,
                                             LOAD_LIBRARY_SEARCH_APPLICATION_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (!library) return std::nullopt;
    TD2xxFunctions d2xx{};
    const bool all = Find(library, "FT_CreateDeviceInfoList", d2xx.CreateDeviceInfoList)
                     && Find(library, "FT_GetDeviceInfoDetail", d2xx.GetDeviceInfoDetail)
                     && Find(library, "FT_Open", d2xx.Open) && Find(library, "FT_OpenEx", d2xx.OpenEx)
                     && Find(library, "FT_Close", d2xx.Close)
                     && Find(library, "FT_GetComPortNumber", d2xx.GetComPortNumber)
                     && Find(library, "FT_SetBitMode", d2xx.SetBitMode)
                     && Find(library, "FT_SetBaudRate", d2xx.SetBaudRate)
                     && Find(library, "FT_SetLatencyTimer", d2xx.SetLatencyTimer)
                     && Find(library, "FT_SetTimeouts", d2xx.SetTimeouts) && Find(library, "FT_Purge", d2xx.Purge)
                     && Find(library, "FT_Write", d2xx.Write) && Find(library, "FT_Read", d2xx.Read);
    // Kept loaded for the program's life: ports opened through it may
    // outlive any one caller.
    if (!all) return std::nullopt;
    return d2xx;
}

} // namespace

const TD2xxFunctions* D2xxLibrary()
{
    static std::mutex mutex;
    static std::map<std::wstring, std::optional<TD2xxFunctions>> loaded;
    const std::lock_guard<std::mutex> lock(mutex);
    const std::wstring name = NameInForce().empty() ? kUsualName : NameInForce();
    auto found = loaded.find(name);
    if (found == loaded.end()) found = loaded.emplace(name, Load(name)).first;
    return found->second ? &*found->second : nullptr;
}

void SetD2xxLibraryName(const std::wstring& name) { NameInForce() = name; }

std::string D2xxMissingText()
{
    return "ftd2xx.dll is not installed: FTDI's driver package (the CDM drivers from ftdichip.com, which Windows "
           "Update also installs) brings it with the COM port";
}

std::vector<TD2xxDevice> ListD2xxDevices(const TD2xxFunctions& d2xx)
{
    DWORD count = 0;
    if (d2xx.CreateDeviceInfoList(&count) != kFtOk) return {};
    std::vector<TD2xxDevice> devices;
    for (DWORD index = 0; index < count; ++index) {
        DWORD flags = 0, type = 0, id = 0, location = 0;
        char serial[16] = {};
        char description[64] = {};
        FT_HANDLE handle = nullptr;
        if (d2xx.GetDeviceInfoDetail(index, &flags, &type, &id, &location, serial, description, &handle) != kFtOk)
            continue;
        serial[sizeof serial - 1] = description[sizeof description - 1] = '\0';
        devices.push_back({index, type, (flags & kFtFlagsOpened) != 0, serial, description});
    }
    return devices;
}

std::map<int, TD2xxDevice> Ft232rComPorts(const TD2xxFunctions& d2xx)
{
    std::map<int, TD2xxDevice> ports;
    for (const TD2xxDevice& device : ListD2xxDevices(d2xx)) {
        if (device.Type != kFtDevice232R || device.OpenElsewhere) continue;
        FT_HANDLE handle = nullptr;
        if (d2xx.Open(static_cast<int>(device.Index), &handle) != kFtOk) continue;
        LONG port = -1;
        if (d2xx.GetComPortNumber(handle, &port) == kFtOk && port > 0) ports.emplace(static_cast<int>(port), device);
        d2xx.Close(handle);
    }
    return ports;
}

std::optional<TD2xxDevice> Ft232rBehindComPort(const TD2xxFunctions& d2xx, int number)
{
    const std::map<int, TD2xxDevice> ports = Ft232rComPorts(d2xx);
    const auto found = ports.find(number);
    if (found == ports.end()) return std::nullopt;
    return found->second;
}

} // namespace platform
