#pragma once

#include <windows.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

// FTDI's D2XX library (ftd2xx.dll), which FTDI's driver package installs
// together with the virtual COM port driver: loaded when first asked for,
// never linked, so the program runs where it is not installed. Only the
// calls this program makes are declared, as FTDI's D2XX Programmer's Guide
// (FT_000071) gives them: WINAPI (__stdcall) functions that return an
// FT_STATUS, FT_OK (0) for success.
namespace platform {

using FT_HANDLE = void*;
using FT_STATUS = ULONG;

inline constexpr FT_STATUS kFtOk = 0;
inline constexpr FT_STATUS kFtDeviceNotFound = 2;
inline constexpr FT_STATUS kFtIoError = 4;
// FT_OpenEx's flags.
inline constexpr DWORD kFtOpenBySerialNumber = 1;
// FT_GetDeviceInfoDetail's flags: the device is open (in another program).
inline constexpr DWORD kFtFlagsOpened = 1;
// FT_DEVICE: the FT232R and FT245R.
inline constexpr DWORD kFtDevice232R = 5;
// FT_SetBitMode's modes.
inline constexpr UCHAR kFtBitModeReset = 0x00;
inline constexpr UCHAR kFtBitModeSyncBitBang = 0x04;
// FT_Purge's mask: both buffers.
inline constexpr ULONG kFtPurgeRxTx = 1 | 2;

// The calls, as pointers into the library.
struct TD2xxFunctions {
    FT_STATUS(WINAPI* CreateDeviceInfoList)(DWORD* count);
    FT_STATUS(WINAPI* GetDeviceInfoDetail)(DWORD index, DWORD* flags, DWORD* type, DWORD* id, DWORD* location,
                                           char* serial, char* description, FT_HANDLE* handle);
    FT_STATUS(WINAPI* Open)(int index, FT_HANDLE* handle);
    FT_STATUS(WINAPI* OpenEx)(void* what, DWORD flags, FT_HANDLE* handle);
    FT_STATUS(WINAPI* Close)(FT_HANDLE handle);
    FT_STATUS(WINAPI* GetComPortNumber)(FT_HANDLE handle, LONG* comPort);
    FT_STATUS(WINAPI* SetBitMode)(FT_HANDLE handle, UCHAR mask, UCHAR mode);
    FT_STATUS(WINAPI* SetBaudRate)(FT_HANDLE handle, ULONG baudRate);
    FT_STATUS(WINAPI* SetLatencyTimer)(FT_HANDLE handle, UCHAR ms);
    FT_STATUS(WINAPI* SetTimeouts)(FT_HANDLE handle, ULONG readMs, ULONG writeMs);
    FT_STATUS(WINAPI* Purge)(FT_HANDLE handle, ULONG mask);
    FT_STATUS(WINAPI* Write)(FT_HANDLE handle, void* buffer, DWORD count, DWORD* written);
    FT_STATUS(WINAPI* Read)(FT_HANDLE handle, void* buffer, DWORD count, DWORD* read);
};

// The library's calls; null when ftd2xx.dll is not installed or lacks one
// of them. Loaded once for each name it is looked for under.
const TD2xxFunctions* D2xxLibrary();

// The file name the library is looked for under: "ftd2xx.dll", which
// Windows finds beside the program or in the system folder; a test names
// one that is not there to see the program without it. Empty: the usual.
void SetD2xxLibraryName(const std::wstring& name);

// What to install when the library is missing, for the operator.
std::string D2xxMissingText();

// A device D2XX lists.
struct TD2xxDevice {
    DWORD Index = 0;
    DWORD Type = 0;
    bool OpenElsewhere = false;
    std::string Serial;
    std::string Description;
};

std::vector<TD2xxDevice> ListD2xxDevices(const TD2xxFunctions& d2xx);

// The FT232Rs that have a virtual COM port, by its number, as
// FT_GetComPortNumber tells it of each one no other program holds (each is
// opened and closed again; nothing is sent to it).
std::map<int, TD2xxDevice> Ft232rComPorts(const TD2xxFunctions& d2xx);

// The FT232R whose virtual COM port is COM`number`; nothing when no FT232R
// has that port.
std::optional<TD2xxDevice> Ft232rBehindComPort(const TD2xxFunctions& d2xx, int number);

} // namespace platform
