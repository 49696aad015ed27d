// The serial ports of a Windows machine: the registry's map of serial
// ports (SERIALCOMM), which every serial driver fills, and SetupAPI for the
// names Device Manager shows beside them.

#include "platform/serial_ports.h"

#include "platform/d2xx_library.h"

#include <windows.h>
// clang-format off: the GUIDs are defined in this file, before setupapi.h.
#include <initguid.h>
#include <devguid.h>
#include <setupapi.h>
// clang-format on

#include <algorithm>
#include <map>
#include <set>

namespace platform {

namespace {

std::string Narrowed(const std::wstring& text)
{
    if (text.empty()) return {};
    const int size = ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0,
                                           nullptr, nullptr);
    std::string narrow(static_cast<std::size_t>(size), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), narrow.data(), size, nullptr,
                          nullptr);
    return narrow;
}

std::wstring Widened(const std::string& text)
{
    if (text.empty()) return {};
    const int size = ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(size), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), size);
    return wide;
}

// "HKLM\HARDWARE\DEVICEMAP\SERIALCOMM" as its root key and the path below
// it; a null root for a source that names no root this program reads.
std::pair<HKEY, std::wstring> SplitKey(const std::string& source)
{
    const std::size_t slash = source.find('\\');
    const std::string root = source.substr(0, slash);
    const std::wstring below = slash == std::string::npos ? std::wstring() : Widened(source.substr(slash + 1));
    if (root == "HKLM" || root == "HKEY_LOCAL_MACHINE") return {HKEY_LOCAL_MACHINE, below};
    if (root == "HKCU" || root == "HKEY_CURRENT_USER") return {HKEY_CURRENT_USER, below};
    return {nullptr, below};
}

// The port names the map holds: each value's data, whatever the value is
// called ("\Device\Serial0", "\Device\VCP0").
std::vector<std::string> PortNamesInMap(const std::string& source)
{
    const auto [root, path] = SplitKey(source);
    HKEY key = nullptr;
    if (!root || ::RegOpenKeyExW(root, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return {};
    std::vector<std::string> names;
    for (DWORD index = 0;; ++index) {
        wchar_t valueName[256];
        DWORD valueNameLength = static_cast<DWORD>(std::size(valueName));
        wchar_t data[256] = {};
        DWORD dataBytes = sizeof(data) - sizeof(wchar_t); // room for a terminator the registry may not store
        DWORD type = 0;
        const LONG result = ::RegEnumValueW(key, index, valueName, &valueNameLength, nullptr, &type,
                                            reinterpret_cast<BYTE*>(data), &dataBytes);
        if (result == ERROR_NO_MORE_ITEMS) break;
        if (result != ERROR_SUCCESS || type != REG_SZ) continue;
        std::wstring name(data, wcsnlen(data, dataBytes / sizeof(wchar_t)));
        if (!name.empty()) names.push_back(Narrowed(name));
    }
    ::RegCloseKey(key);
    return names;
}

// "USB Serial Port (COM5)" without its " (COM5)".
std::string WithoutPortName(std::string friendly, const std::string& port)
{
    const std::string suffix = " (" + port + ")";
    if (friendly.size() > suffix.size() && friendly.compare(friendly.size() - suffix.size(), suffix.size(), suffix) == 0)
        friendly.erase(friendly.size() - suffix.size());
    return friendly;
}

std::wstring DeviceText(HDEVINFO devices, SP_DEVINFO_DATA& device, DWORD property)
{
    wchar_t text[512] = {};
    DWORD type = 0;
    if (!::SetupDiGetDeviceRegistryPropertyW(devices, &device, property, &type, reinterpret_cast<BYTE*>(text),
                                             sizeof(text) - sizeof(wchar_t), nullptr) ||
        type != REG_SZ)
        return {};
    return text;
}

std::wstring PortNameOf(HDEVINFO devices, SP_DEVINFO_DATA& device)
{
    const HKEY key = ::SetupDiOpenDevRegKey(devices, &device, DICS_FLAG_GLOBAL, 0, DIREG_DEV, KEY_READ);
    if (key == INVALID_HANDLE_VALUE) return {};
    wchar_t name[64] = {};
    DWORD bytes = sizeof(name) - sizeof(wchar_t);
    DWORD type = 0;
    const bool read = ::RegQueryValueExW(key, L"PortName", nullptr, &type, reinterpret_cast<BYTE*>(name), &bytes) ==
                          ERROR_SUCCESS &&
                      type == REG_SZ;
    ::RegCloseKey(key);
    return read ? std::wstring(name) : std::wstring();
}

// What Device Manager calls each port of the Ports class that is present:
// its friendly name, else its description.
std::map<std::string, std::string> DeviceNames()
{
    std::map<std::string, std::string> names;
    const HDEVINFO devices = ::SetupDiGetClassDevsW(&GUID_DEVCLASS_PORTS, nullptr, nullptr, DIGCF_PRESENT);
    if (devices == INVALID_HANDLE_VALUE) return names;
    SP_DEVINFO_DATA device{};
    device.cbSize = sizeof(device);
    for (DWORD index = 0; ::SetupDiEnumDeviceInfo(devices, index, &device); ++index) {
        const std::string port = Narrowed(PortNameOf(devices, device));
        if (port.empty()) continue;
        std::wstring name = DeviceText(devices, device, SPDRP_FRIENDLYNAME);
        if (name.empty()) name = DeviceText(devices, device, SPDRP_DEVICEDESC);
        names[port] = WithoutPortName(Narrowed(name), port);
    }
    ::SetupDiDestroyDeviceInfoList(devices);
    return names;
}

// The ports D2XX names an FT232R behind, "COM5": such a port is clocked
// from a buffer. None without the library.
std::set<std::string> Ft232rPortNames()
{
    std::set<std::string> names;
    if (const TD2xxFunctions* d2xx = D2xxLibrary())
        for (const auto& [number, device] : Ft232rComPorts(*d2xx)) names.insert("COM" + std::to_string(number));
    return names;
}

// "FT232R (USB Serial Port)", the system's own name kept beside the chip's.
std::string Ft232rText(const std::string& described) { return described.empty() ? "FT232R" : "FT232R (" + described + ")"; }

} // namespace

std::string SystemSerialPortSource() { return "HKLM\\HARDWARE\\DEVICEMAP\\SERIALCOMM"; }

std::vector<SerialPortInfo> ListSerialPortsAt(const std::string& source)
{
    std::vector<std::string> names = PortNamesInMap(source);
    std::sort(names.begin(), names.end(), ComesBefore);
    names.erase(std::unique(names.begin(), names.end()), names.end());
    if (names.empty()) return {};
    const std::map<std::string, std::string> described = DeviceNames();
    const std::set<std::string> ft232rs = Ft232rPortNames();
    std::vector<SerialPortInfo> ports;
    for (const std::string& name : names) {
        const auto found = described.find(name);
        ports.push_back({name, found == described.end() ? std::string() : found->second});
        if (ft232rs.count(name) != 0) ports.back().Description = Ft232rText(ports.back().Description);
    }
    return ports;
}

} // namespace platform
