// ftd2xx.dll standing for an FT232R (serial A12345, COM5) in front of the
// simulated board, for whole runs of tarnwick-cli.exe under Wine: put
// beside the program, it is what FTDI's library would be with the adapter
// plugged in. The board's chip is TARNWICK_D2XX_CHIP (as -p names it; the
// ATtiny2313 without it), following the clock its fuses name (from the
// factory a 1 MHz RC oscillator, or the board's 16 MHz crystal), in real
// time, with 1 ms a USB transfer and a byte clock of
// TARNWICK_D2XX_BYTES_PER_UNIT bytes a second per unit of rate (1, 16 or
// 64, the default). At each close the calls so far and the timing
// violations are written to the file TARNWICK_D2XX_LOG names, one a line.

#include "d2xx_double.h"

#include "sim/simulated_chips.h"

#include <cstdio>
#include <cstdlib>

using platform::FT_HANDLE;
using platform::FT_STATUS;

namespace {

const SimulatedChip& Chip()
{
    const char* named = std::getenv("TARNWICK_D2XX_CHIP");
    const SimulatedChip* chip = named ? FindSimulatedChip(named) : nullptr;
    return chip ? *chip : *FindSimulatedChip("tiny2313");
}

SimulatedFt232r::Settings Settings()
{
    SimulatedFt232r::Settings settings;
    if (const char* clock = std::getenv("TARNWICK_D2XX_BYTES_PER_UNIT"))
        settings.bytesPerUnit = static_cast<unsigned>(std::strtoul(clock, nullptr, 10));
    if (settings.bytesPerUnit == 0) settings.bytesPerUnit = 64;
    return settings;
}

// Made at the first call, never destroyed: nothing runs in the library's
// unloading.
D2xxDouble& Device()
{
    static SimulatedBoard* board = [] {
        auto* made = new SimulatedBoard(Chip());
        // The chip on its own clock as its fuses name it, the board's
        // crystal 16 MHz, as the program's own simulated board.
        made->FollowTheChipsClock(16000000);
        return made;
    }();
    static D2xxDouble* device = new D2xxDouble(*board, Settings(), false);
    return *device;
}

const platform::TD2xxFunctions& Served()
{
    Device();
    return D2xxDouble::Functions();
}

void WriteLog()
{
    const char* path = std::getenv("TARNWICK_D2XX_LOG");
    std::FILE* log = path ? std::fopen(path, "w") : nullptr;
    if (!log) return;
    for (const std::string& call : Device().calls) std::fprintf(log, "%s\n", call.c_str());
    std::fprintf(log, "violations %zu\n", Device().adapter.Board().Violations().size());
    std::fclose(log);
}

} // namespace

extern "C" {

__declspec(dllexport) FT_STATUS WINAPI FT_CreateDeviceInfoList(DWORD* count) { return Served().CreateDeviceInfoList(count); }
__declspec(dllexport) FT_STATUS WINAPI FT_GetDeviceInfoDetail(DWORD index, DWORD* flags, DWORD* type, DWORD* id,
                                                              DWORD* location, char* serial, char* description,
                                                              FT_HANDLE* handle)
{
    return Served().GetDeviceInfoDetail(index, flags, type, id, location, serial, description, handle);
}
__declspec(dllexport) FT_STATUS WINAPI FT_Open(int index, FT_HANDLE* handle) { return Served().Open(index, handle); }
__declspec(dllexport) FT_STATUS WINAPI FT_OpenEx(void* what, DWORD flags, FT_HANDLE* handle) { return Served().OpenEx(what, flags, handle); }
__declspec(dllexport) FT_STATUS WINAPI FT_Close(FT_HANDLE h)
{
    const FT_STATUS status = Served().Close(h);
    WriteLog();
    return status;
}
__declspec(dllexport) FT_STATUS WINAPI FT_GetComPortNumber(FT_HANDLE h, LONG* port) { return Served().GetComPortNumber(h, port); }
__declspec(dllexport) FT_STATUS WINAPI FT_SetBitMode(FT_HANDLE h, UCHAR mask, UCHAR mode) { return Served().SetBitMode(h, mask, mode); }
__declspec(dllexport) FT_STATUS WINAPI FT_SetBaudRate(FT_HANDLE h, ULONG rate) { return Served().SetBaudRate(h, rate); }
__declspec(dllexport) FT_STATUS WINAPI FT_SetLatencyTimer(FT_HANDLE h, UCHAR ms) { return Served().SetLatencyTimer(h, ms); }
__declspec(dllexport) FT_STATUS WINAPI FT_SetTimeouts(FT_HANDLE h, ULONG readMs, ULONG writeMs) { return Served().SetTimeouts(h, readMs, writeMs); }
__declspec(dllexport) FT_STATUS WINAPI FT_Purge(FT_HANDLE h, ULONG mask) { return Served().Purge(h, mask); }
__declspec(dllexport) FT_STATUS WINAPI FT_Write(FT_HANDLE h, void* buffer, DWORD count, DWORD* written) { return Served().Write(h, buffer, count, written); }
__declspec(dllexport) FT_STATUS WINAPI FT_Read(FT_HANDLE h, void* buffer, DWORD count, DWORD* read) { return Served().Read(h, buffer, count, read); }

} // extern "C"
