#include "d2xx_double.h"

#include "platform/pin_stream.h"

#include <algorithm>
#include <cstring>

using platform::FT_HANDLE;
using platform::FT_STATUS;
using platform::kFtDeviceNotFound;
using platform::kFtIoError;
using platform::kFtOk;

D2xxDouble* D2xxDouble::current = nullptr;

namespace {

// A handle is the device's index plus one.
FT_HANDLE HandleOf(std::size_t index) { return reinterpret_cast<FT_HANDLE>(index + 1); }
std::size_t IndexOf(FT_HANDLE handle) { return reinterpret_cast<std::size_t>(handle) - 1; }

D2xxDouble& Double() { return *D2xxDouble::current; }

bool IsSimulated(FT_HANDLE handle)
{
    const std::size_t index = IndexOf(handle);
    for (std::size_t i = 0; i < Double().devices.size(); ++i)
        if (Double().devices[i].type == platform::kFtDevice232R) return i == index;
    return false;
}

FT_STATUS WINAPI CreateDeviceInfoList(DWORD* count)
{
    *count = static_cast<DWORD>(Double().devices.size());
    return kFtOk;
}

FT_STATUS WINAPI GetDeviceInfoDetail(DWORD index, DWORD* flags, DWORD* type, DWORD* id, DWORD* location, char* serial,
                                     char* description, FT_HANDLE* handle)
{
    if (index >= Double().devices.size()) return kFtDeviceNotFound;
    const D2xxDouble::Device& device = Double().devices[index];
    *flags = device.openElsewhere ? platform::kFtFlagsOpened : 0;
    *type = device.type;
    *id = 0x04036001;
    *location = 0x11 + index;
    std::strncpy(serial, device.serial.c_str(), 15);
    std::strncpy(description, "FT232R USB UART", 63);
    *handle = nullptr;
    return kFtOk;
}

FT_STATUS Opened(std::size_t index, FT_HANDLE* handle)
{
    if (index >= Double().devices.size() || Double().devices[index].openElsewhere) return platform::kFtDeviceNotFound + 1;
    ++Double().openHandles;
    Double().calls.push_back("open " + Double().devices[index].serial);
    *handle = HandleOf(index);
    return kFtOk;
}

FT_STATUS WINAPI Open(int index, FT_HANDLE* handle) { return Opened(static_cast<std::size_t>(index), handle); }

FT_STATUS WINAPI OpenEx(void* what, DWORD flags, FT_HANDLE* handle)
{
    if (flags != platform::kFtOpenBySerialNumber) return kFtDeviceNotFound;
    const std::string serial = static_cast<const char*>(what);
    for (std::size_t i = 0; i < Double().devices.size(); ++i)
        if (Double().devices[i].serial == serial) return Opened(i, handle);
    return kFtDeviceNotFound;
}

FT_STATUS WINAPI Close(FT_HANDLE handle)
{
    --Double().openHandles;
    Double().calls.push_back(Double().inBitBang && IsSimulated(handle) ? "close in bit-bang" : "close");
    return kFtOk;
}

FT_STATUS WINAPI GetComPortNumber(FT_HANDLE handle, LONG* port)
{
    *port = Double().devices[IndexOf(handle)].comPort;
    return kFtOk;
}

FT_STATUS WINAPI SetBitMode(FT_HANDLE handle, UCHAR mask, UCHAR mode)
{
    D2xxDouble& device = Double();
    if (!IsSimulated(handle)) return kFtIoError;
    device.calls.push_back(mode == platform::kFtBitModeSyncBitBang ? "synchronous bit-bang"
                           : mode == platform::kFtBitModeReset     ? "serial"
                                                                   : "other mode");
    device.pins.reset();
    device.inBitBang = false;
    if (mode == platform::kFtBitModeReset) return kFtOk;
    if (mode != platform::kFtBitModeSyncBitBang) return kFtIoError;
    device.mask = mask;
    device.pins = device.adapter.OpenAsIs();
    device.inBitBang = device.pins != nullptr;
    return device.inBitBang ? kFtOk : kFtIoError;
}

// The baud rate itself: libftdi's rate is a quarter of it.
FT_STATUS WINAPI SetBaudRate(FT_HANDLE, ULONG rate)
{
    if (rate < 183 || rate > 3000000) return platform::kFtIoError + 3; // FT_INVALID_BAUD_RATE
    Double().adapter.SetLibftdiRate(rate / 4);
    Double().calls.push_back("baud " + std::to_string(rate));
    return kFtOk;
}

FT_STATUS WINAPI SetLatencyTimer(FT_HANDLE, UCHAR ms)
{
    Double().latencyMs = ms;
    return kFtOk;
}

FT_STATUS WINAPI SetTimeouts(FT_HANDLE, ULONG, ULONG) { return kFtOk; }

FT_STATUS WINAPI Purge(FT_HANDLE, ULONG)
{
    Double().samples.clear();
    return kFtOk;
}

FT_STATUS WINAPI Write(FT_HANDLE, void* buffer, DWORD count, DWORD* written)
{
    D2xxDouble& device = Double();
    *written = 0;
    ++device.writes;
    if (!device.inBitBang || (device.failWritesFrom != 0 && device.writes >= device.failWritesFrom)) return kFtIoError;
    std::vector<std::uint8_t> sampled(count);
    if (!device.adapter.Transfer(static_cast<const std::uint8_t*>(buffer), sampled.data(), count, nullptr))
        return kFtIoError;
    device.samples.insert(device.samples.end(), sampled.begin(), sampled.end());
    *written = count;
    return kFtOk;
}

FT_STATUS WINAPI Read(FT_HANDLE, void* buffer, DWORD count, DWORD* read)
{
    D2xxDouble& device = Double();
    std::size_t n = std::min<std::size_t>(count, device.samples.size());
    if (device.readPiece != 0) n = std::min(n, device.readPiece);
    std::copy_n(device.samples.begin(), n, static_cast<std::uint8_t*>(buffer));
    device.samples.erase(device.samples.begin(), device.samples.begin() + static_cast<std::ptrdiff_t>(n));
    *read = static_cast<DWORD>(n);
    return kFtOk;
}

constexpr platform::TD2xxFunctions kServed{CreateDeviceInfoList, GetDeviceInfoDetail, Open, OpenEx, Close,
                                           GetComPortNumber, SetBitMode, SetBaudRate, SetLatencyTimer,
                                           SetTimeouts, Purge, Write, Read};

using ServeFunction = void(WINAPI*)(const platform::TD2xxFunctions*);

void Serve(const platform::TD2xxFunctions* functions)
{
    const HMODULE library = ::LoadLibraryW(L"ftd2xx.dll");
    if (!library) return;
    if (const auto serve = reinterpret_cast<ServeFunction>(
            reinterpret_cast<void*>(::GetProcAddress(library, "TarnwickD2xxDoubleServe"))))
        serve(functions);
}

} // namespace

const platform::TD2xxFunctions& D2xxDouble::Functions() { return kServed; }

D2xxDouble::D2xxDouble(SimulatedBoard& board, const SimulatedFt232r::Settings& settings, bool serve)
    : adapter(board, settings), serving_(serve)
{
    current = this;
    if (serving_) Serve(&kServed);
}

D2xxDouble::~D2xxDouble()
{
    if (serving_) Serve(nullptr);
    pins.reset();
    current = nullptr;
}
