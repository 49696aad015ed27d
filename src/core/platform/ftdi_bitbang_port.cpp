#include "platform/ftdi_bitbang_port.h"

#include "platform/board_wiring.h"
#include "platform/ft232r_bitbang_port.h"
#include "platform/time_source.h"
#include "platform/usb_serial_device.h"

#include <ftdi.h>
#include <libusb.h>

#include <algorithm>
#include <atomic>
#include <vector>

namespace platform {
namespace {

// The FT232R's product ID under FTDI's vendor ID.
constexpr int kFt232rProduct = 0x6001;
// The least the latency timer takes (DS_FT232R, "Programmable Receive
// Buffer Timeout": 1 ms to 255 ms, 16 ms by default): the last samples of a
// transfer come back 1 ms after the chip took them at the latest.
constexpr unsigned char kLatencyMs = 1;

// The adapter answers within its latency timer once its bytes are out: a
// transfer this much later than its bytes need has gone wrong (a write the
// chip never took, samples that never come).
constexpr std::uint64_t kTransferGraceNs = 1000000000;
// One look at libusb's events lasts at most this long: how soon a stop or
// the bound is seen while nothing happens on the bus.
constexpr long kEventSliceUs = 10000;

// Cancels a transfer that is still under way, waiting for its cancel
// within a bound, and frees it.
void CancelTransfer(ftdi_transfer_control* transfer)
{
    timeval slice{0, kEventSliceUs};
    ftdi_transfer_data_cancel(transfer, &slice);
}

// The wait for one Transfer's two halves: libusb's events are handled in
// slices until the half completes. It gives up, cancelling the half, once
// the bytes' own time and a grace have passed, or once a stop was asked
// after the bytes' own time: a stop never cuts short a transfer that is
// still on time, so that the chip is not left within an instruction when
// the adapter works.
class TransferWait {
public:
    TransferWait(const std::atomic<bool>* stop, std::uint64_t bytesNs)
        : stop_(stop), startNs_(MonotonicNs()), dueNs_(startNs_ + bytesNs), limitNs_(dueNs_ + kTransferGraceNs)
    {
    }

    // Empty when `transfer` moved all `count` bytes; else what went wrong,
    // for the operator. `transfer` is freed either way.
    std::string Finish(ftdi_transfer_control* transfer, std::size_t count, const char* what) const
    {
        if (std::string problem = AwaitCompletion(transfer, what); !problem.empty()) {
            CancelTransfer(transfer);
            return problem;
        }
        ftdi_context* ftdi = transfer->ftdi;
        const int done = ftdi_transfer_data_done(transfer);
        if (done == static_cast<int>(count)) return {};
        if (done < 0) return std::string(what) + ": " + libusb_error_name(done) + ErrorString(ftdi);
        return std::string(what) + ": " + std::to_string(done) + " of " + std::to_string(count) + " bytes";
    }

private:
    static std::string ErrorString(ftdi_context* ftdi)
    {
        const char* text = ftdi_get_error_string(ftdi);
        return text && *text ? std::string(" (") + text + ")" : std::string();
    }

    bool StopAsked() const { return stop_ && stop_->load(std::memory_order_relaxed); }

    std::string AwaitCompletion(ftdi_transfer_control* transfer, const char* what) const
    {
        while (!transfer->completed) {
            const std::uint64_t now = MonotonicNs();
            if (now >= dueNs_ && StopAsked()) return std::string(what) + ": a stop was asked while waiting";
            if (now >= limitNs_)
                return std::string(what) + ": nothing came within " + std::to_string((limitNs_ - startNs_) / 1000000)
                       + " ms";
            timeval slice{0, kEventSliceUs};
            const int handled = libusb_handle_events_timeout_completed(transfer->ftdi->usb_ctx, &slice,
                                                                       &transfer->completed);
            if (handled < 0 && handled != LIBUSB_ERROR_INTERRUPTED)
                return std::string(what) + ": " + libusb_error_name(handled);
        }
        return {};
    }

    const std::atomic<bool>* stop_;
    std::uint64_t startNs_;
    std::uint64_t dueNs_;
    std::uint64_t limitNs_;
};

struct FtdiContextDeleter {
    void operator()(ftdi_context* ftdi) const { ftdi_free(ftdi); }
};
using FtdiContext = std::unique_ptr<ftdi_context, FtdiContextDeleter>;

std::string Say(ftdi_context* ftdi, const std::string& what)
{
    return what + ": " + ftdi_get_error_string(ftdi);
}

class FtdiBitBangPort final : public Ft232rBitBangPort {
public:
    explicit FtdiBitBangPort(FtdiContext ftdi) : ftdi_(std::move(ftdi)) {}

    // The chip back in its serial mode, then the interface released, which
    // attaches the kernel's driver again.
    ~FtdiBitBangPort() override
    {
        ftdi_set_bitmode(ftdi_.get(), 0, BITMODE_RESET);
        ftdi_usb_close(ftdi_.get());
    }

    FtdiBitBangPort(const FtdiBitBangPort&) = delete;
    FtdiBitBangPort& operator=(const FtdiBitBangPort&) = delete;

    // The write and the read go in together; the first byte went out no
    // later than a tick a byte before the last sample came back. Neither
    // is waited for without a bound (TransferWait).
    bool Transfer(const std::uint8_t* out, std::uint8_t* sampled, std::size_t count, std::uint64_t* firstByteNs) override
    {
        if (count == 0) return true;
        std::vector<unsigned char> written(out, out + count);
        const TransferWait wait(stop_, static_cast<std::uint64_t>(TickNs() * static_cast<double>(count)));
        ftdi_transfer_control* read = ftdi_read_data_submit(ftdi_.get(), sampled, static_cast<int>(count));
        if (!read) return Failed("the read could not be submitted: " + std::string(ftdi_get_error_string(ftdi_.get())));
        ftdi_transfer_control* write = ftdi_write_data_submit(ftdi_.get(), written.data(), static_cast<int>(count));
        if (!write) {
            CancelTransfer(read);
            return Failed("the write could not be submitted after the read was");
        }
        PinsLeftAt(out[count - 1]);
        std::string problem = wait.Finish(write, count, "the write");
        if (!problem.empty()) CancelTransfer(read);
        else problem = wait.Finish(read, count, "the samples");
        if (!problem.empty()) return Failed(problem);
        if (firstByteNs) *firstByteNs = FirstByteNs(count);
        return true;
    }
    std::string FailureText() const override { return failure_; }
    void WatchForStop(const std::atomic<bool>* stop) override { stop_ = stop; }

    // Sets the mode, the timer and the clock, and the lines as a serial
    // port has them after its open. Empty when all went well.
    std::string Start()
    {
        ftdi_context* ftdi = ftdi_.get();
        if (ftdi->type != TYPE_R) return "not an FT232R: its lines stay on the modem-line path";
        if (ftdi_set_latency_timer(ftdi, kLatencyMs) != 0) return Say(ftdi, "latency timer");
        if (ftdi_set_bitmode(ftdi, kBitBangOutputs, BITMODE_SYNCBB) != 0) return Say(ftdi, "synchronous bit-bang");
        if (!StartTheClock()) return Say(ftdi, "byte clock");
        ftdi_tcioflush(ftdi);
        if (!WriteOne(kPinsAfterOpen)) return Say(ftdi, "first levels");
        MeasureTheClock();
        return {};
    }

private:
    bool SetRate(std::uint32_t libftdiRate) override
    {
        return ftdi_set_baudrate(ftdi_.get(), static_cast<int>(libftdiRate)) == 0;
    }

    bool Failed(const std::string& problem)
    {
        failure_ = "The USB transfer to the FT232R failed: " + problem;
        return false;
    }

    FtdiContext ftdi_;
    const std::atomic<bool>* stop_ = nullptr;
    std::string failure_;
};

std::string WhereText(const TFtdiWhere& where)
{
    if (where.BySerial) return FtdiNameFor(where);
    return "USB bus " + std::to_string(where.Bus) + " device " + std::to_string(where.Address);
}

// libftdi's words, and what to do about the commonest cause of a device
// that is there but cannot be opened: a USB device that only root may
// open, where the package's udev rule is not installed.
std::string OpenFailure(ftdi_context* ftdi, const TFtdiWhere& where)
{
    std::string text = WhereText(where) + ": " + ftdi_get_error_string(ftdi);
    if (text.find("not found") == std::string::npos)
        text += " (without the package's udev rule its USB device may be root's alone)";
    return text;
}

} // namespace

std::unique_ptr<SerialPort> OpenFtdiBitBang(const TFtdiWhere& where, std::string* whyNot)
{
    FtdiContext ftdi(ftdi_new());
    if (!ftdi) {
        if (whyNot) *whyNot = "libftdi: no context";
        return nullptr;
    }
    // The serial driver goes back when the interface is released.
    ftdi->module_detach_mode = AUTO_DETACH_REATACH_SIO_MODULE;
    ftdi_set_interface(ftdi.get(), static_cast<ftdi_interface>(INTERFACE_A + std::clamp(where.Interface, 0, 3)));
    const int opened = where.BySerial
                           ? ftdi_usb_open_desc(ftdi.get(), kFtdiVendor, kFt232rProduct, nullptr,
                                                where.Serial.empty() ? nullptr : where.Serial.c_str())
                           : ftdi_usb_open_bus_addr(ftdi.get(), static_cast<std::uint8_t>(where.Bus),
                                                    static_cast<std::uint8_t>(where.Address));
    if (opened != 0) {
        if (whyNot) *whyNot = OpenFailure(ftdi.get(), where);
        return nullptr;
    }
    auto port = std::make_unique<FtdiBitBangPort>(std::move(ftdi));
    if (std::string problem = port->Start(); !problem.empty()) {
        if (whyNot) *whyNot = WhereText(where) + ": " + problem;
        return nullptr; // the port's close puts back what was changed
    }
    return port;
}

} // namespace platform
