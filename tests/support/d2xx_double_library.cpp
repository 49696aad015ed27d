// ftd2xx.dll of the tests' own, placed beside a test program: each call
// goes to the functions the program installs (d2xx_double.h), which serve a
// simulated FT232R; with none installed no device is listed.

#include "platform/d2xx_library.h"

using platform::FT_HANDLE;
using platform::FT_STATUS;

namespace {

const platform::TD2xxFunctions* served = nullptr;

} // namespace

extern "C" {

__declspec(dllexport) void WINAPI TarnwickD2xxDoubleServe(const platform::TD2xxFunctions* functions)
{
    served = functions;
}

__declspec(dllexport) FT_STATUS WINAPI FT_CreateDeviceInfoList(DWORD* count)
{
    if (served) return served->CreateDeviceInfoList(count);
    *count = 0;
    return platform::kFtOk;
}

__declspec(dllexport) FT_STATUS WINAPI FT_GetDeviceInfoDetail(DWORD index, DWORD* flags, DWORD* type, DWORD* id,
                                                              DWORD* location, char* serial, char* description,
                                                              FT_HANDLE* handle)
{
    if (!served) return platform::kFtDeviceNotFound;
    return served->GetDeviceInfoDetail(index, flags, type, id, location, serial, description, handle);
}

__declspec(dllexport) FT_STATUS WINAPI FT_Open(int index, FT_HANDLE* handle)
{
    return served ? served->Open(index, handle) : platform::kFtDeviceNotFound;
}

__declspec(dllexport) FT_STATUS WINAPI FT_OpenEx(void* what, DWORD flags, FT_HANDLE* handle)
{
    return served ? served->OpenEx(what, flags, handle) : platform::kFtDeviceNotFound;
}

#define TARNWICK_SERVED(call, ...) return served ? served->call(__VA_ARGS__) : platform::kFtIoError

__declspec(dllexport) FT_STATUS WINAPI FT_Close(FT_HANDLE h) { TARNWICK_SERVED(Close, h); }
__declspec(dllexport) FT_STATUS WINAPI FT_GetComPortNumber(FT_HANDLE h, LONG* port) { TARNWICK_SERVED(GetComPortNumber, h, port); }
__declspec(dllexport) FT_STATUS WINAPI FT_SetBitMode(FT_HANDLE h, UCHAR mask, UCHAR mode) { TARNWICK_SERVED(SetBitMode, h, mask, mode); }
__declspec(dllexport) FT_STATUS WINAPI FT_SetBaudRate(FT_HANDLE h, ULONG rate) { TARNWICK_SERVED(SetBaudRate, h, rate); }
__declspec(dllexport) FT_STATUS WINAPI FT_SetLatencyTimer(FT_HANDLE h, UCHAR ms) { TARNWICK_SERVED(SetLatencyTimer, h, ms); }
__declspec(dllexport) FT_STATUS WINAPI FT_SetTimeouts(FT_HANDLE h, ULONG readMs, ULONG writeMs) { TARNWICK_SERVED(SetTimeouts, h, readMs, writeMs); }
__declspec(dllexport) FT_STATUS WINAPI FT_Purge(FT_HANDLE h, ULONG mask) { TARNWICK_SERVED(Purge, h, mask); }
__declspec(dllexport) FT_STATUS WINAPI FT_Write(FT_HANDLE h, void* buffer, DWORD count, DWORD* written) { TARNWICK_SERVED(Write, h, buffer, count, written); }
__declspec(dllexport) FT_STATUS WINAPI FT_Read(FT_HANDLE h, void* buffer, DWORD count, DWORD* read) { TARNWICK_SERVED(Read, h, buffer, count, read); }

} // extern "C"
