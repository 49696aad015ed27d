#include "platform/d2xx_bitbang_port.h"

#include "platform/board_wiring.h"
#include "platform/d2xx_library.h"
#include "platform/ft232r_bitbang_port.h"
#include "platform/time_source.h"

#include <algorithm>
#include <cstdlib>
#include <exception>
#include <mutex>
#include <set>
#include <vector>

namespace platform {
namespace {

// DS_FT232R, "Programmable Receive Buffer Timeout": 1 ms at the least.
constexpr UCHAR kLatencyMs = 1;
// FT_Read returns what has come when its timeout ends; the reads go on
// until every sample is in, and give up when none came for this long.
constexpr ULONG kReadTimeoutMs = 100;
constexpr ULONG kWriteTimeoutMs = 1000;
constexpr std::uint64_t kNoProgressNs = 1000000000;

// libftdi multiplies the rate it is given by 4 in bit-bang mode
// (platform/ft232r_clock.h); D2XX takes the baud rate itself.
ULONG BaudRateFor(std::uint32_t libftdiRate) { return 4ul * libftdiRate; }

std::string StatusText(const char* call, FT_STATUS status) { return std::string(call) + " failed (FT_STATUS " + std::to_string(status) + ")"; }

// The devices in bit-bang mode, for a process that ends without closing
// them (exit() from anywhere while a port is open, an exception nobody
// caught): each is put back into its serial mode and closed at the exit,
// or before the terminate handler that was in force runs.
class OpenDevices {
public:
    static OpenDevices& Get()
    {
        static OpenDevices devices;
        return devices;
    }
    void Add(const TD2xxFunctions* d2xx, FT_HANDLE handle)
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        if (!handlersSet_) {
            std::atexit([] { Get().PutAllBack(); });
            previousTerminate_ = std::set_terminate([] {
                Get().PutAllBack();
                if (previousTerminate_) previousTerminate_();
                std::abort();
            });
            handlersSet_ = true;
        }
        handles_.insert({d2xx, handle});
    }
    void Remove(const TD2xxFunctions* d2xx, FT_HANDLE handle)
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        handles_.erase({d2xx, handle});
    }

private:
    // Never waits: a process that ends while another thread adds or
    // removes a device must still end.
    void PutAllBack()
    {
        const std::unique_lock<std::mutex> lock(mutex_, std::try_to_lock);
        if (!lock.owns_lock()) return;
        for (const auto& [d2xx, handle] : handles_) {
            d2xx->SetBitMode(handle, 0, kFtBitModeReset);
            d2xx->Close(handle);
        }
        handles_.clear();
    }

    std::mutex mutex_;
    std::set<std::pair<const TD2xxFunctions*, FT_HANDLE>> handles_;
    bool handlersSet_ = false;
    static inline std::terminate_handler previousTerminate_ = nullptr;
};

class D2xxBitBangPort final : public Ft232rBitBangPort {
public:
    D2xxBitBangPort(const TD2xxFunctions& d2xx, FT_HANDLE handle) : d2xx_(d2xx), handle_(handle)
    {
        OpenDevices::Get().Add(&d2xx_, handle_);
    }
    ~D2xxBitBangPort() override
    {
        d2xx_.SetBitMode(handle_, 0, kFtBitModeReset);
        d2xx_.Close(handle_);
        OpenDevices::Get().Remove(&d2xx_, handle_);
    }
    D2xxBitBangPort(const D2xxBitBangPort&) = delete;
    D2xxBitBangPort& operator=(const D2xxBitBangPort&) = delete;

    // The bytes written, then their samples read until all have come.
    bool Transfer(const std::uint8_t* out, std::uint8_t* sampled, std::size_t count, std::uint64_t* firstByteNs) override
    {
        if (count == 0) return true;
        std::vector<std::uint8_t> written(out, out + count);
        DWORD wrote = 0;
        const bool sent = d2xx_.Write(handle_, written.data(), static_cast<DWORD>(count), &wrote) == kFtOk && wrote == count;
        PinsLeftAt(out[count - 1]);
        const bool read = sent && ReadAll(sampled, count);
        if (firstByteNs) *firstByteNs = FirstByteNs(count);
        return read;
    }

    // The mode, the timer, the timeouts and the clock, and the lines as a
    // serial port has them after its open. Empty when all went well.
    std::string Start()
    {
        if (const FT_STATUS status = d2xx_.SetLatencyTimer(handle_, kLatencyMs); status != kFtOk)
            return StatusText("FT_SetLatencyTimer", status);
        if (const FT_STATUS status = d2xx_.SetTimeouts(handle_, kReadTimeoutMs, kWriteTimeoutMs); status != kFtOk)
            return StatusText("FT_SetTimeouts", status);
        if (const FT_STATUS status = d2xx_.SetBitMode(handle_, kBitBangOutputs, kFtBitModeSyncBitBang); status != kFtOk)
            return StatusText("FT_SetBitMode", status);
        if (!StartTheClock()) return "FT_SetBaudRate failed";
        if (const FT_STATUS status = d2xx_.Purge(handle_, kFtPurgeRxTx); status != kFtOk)
            return StatusText("FT_Purge", status);
        if (!WriteOne(kPinsAfterOpen)) return "the first levels could not be set";
        MeasureTheClock();
        return {};
    }

private:
    bool SetRate(std::uint32_t libftdiRate) override
    {
        return d2xx_.SetBaudRate(handle_, BaudRateFor(libftdiRate)) == kFtOk;
    }

    // FT_Read may return fewer bytes than asked when its timeout ends; the
    // rest are read on, for as long as some keep coming.
    bool ReadAll(std::uint8_t* sampled, std::size_t count)
    {
        std::size_t got = 0;
        std::uint64_t lastProgress = MonotonicNs();
        while (got < count) {
            DWORD read = 0;
            if (d2xx_.Read(handle_, sampled + got, static_cast<DWORD>(count - got), &read) != kFtOk) return false;
            got += read;
            const std::uint64_t now = MonotonicNs();
            if (read != 0) lastProgress = now;
            else if (now - lastProgress >= kNoProgressNs) return false;
        }
        return true;
    }

    const TD2xxFunctions& d2xx_;
    FT_HANDLE handle_;
};

// The device to open: the one of that serial number, or the first FT232R
// that no other program holds.
std::optional<TD2xxDevice> Chosen(const TD2xxFunctions& d2xx, const TFtdiWhere& where, std::string& whyNot)
{
    whyNot = "device not found";
    for (const TD2xxDevice& device : ListD2xxDevices(d2xx)) {
        if (where.Serial.empty()) {
            if (device.Type != kFtDevice232R) continue;
            if (!device.OpenElsewhere) return device;
            whyNot = "in use by another program";
            continue;
        }
        if (device.Serial != where.Serial) continue;
        if (device.Type == kFtDevice232R) return device;
        whyNot = "not an FT232R: its lines stay on the modem-line path";
        return std::nullopt;
    }
    return std::nullopt;
}

} // namespace

std::unique_ptr<SerialPort> OpenD2xxBitBang(const TFtdiWhere& where, std::string* whyNot)
{
    const auto refuse = [&](const std::string& reason) -> std::unique_ptr<SerialPort> {
        if (whyNot) *whyNot = FtdiNameFor(where) + ": " + reason;
        return nullptr;
    };
    const TD2xxFunctions* d2xx = D2xxLibrary();
    if (!d2xx) return refuse(D2xxMissingText());
    std::string problem;
    const std::optional<TD2xxDevice> device = Chosen(*d2xx, where, problem);
    if (!device) return refuse(problem);
    std::string serial = device->Serial;
    FT_HANDLE handle = nullptr;
    if (const FT_STATUS status = d2xx->OpenEx(serial.data(), kFtOpenBySerialNumber, &handle); status != kFtOk)
        return refuse(device->OpenElsewhere ? "in use by another program" : StatusText("FT_OpenEx", status));
    auto port = std::make_unique<D2xxBitBangPort>(*d2xx, handle);
    if (problem = port->Start(); !problem.empty()) return refuse(problem); // the close puts back what was changed
    return port;
}

} // namespace platform
