#include "platform/ftdi_bitbang_port.h"

#include "platform/board_wiring.h"
#include "platform/ft232r_byte_clock.h"
#include "platform/ft232r_clock.h"
#include "platform/pin_stream.h"
#include "platform/time_source.h"
#include "platform/usb_serial_device.h"

#include <ftdi.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace platform {
namespace {

// The FT232R's product ID under FTDI's vendor ID.
constexpr int kFt232rProduct = 0x6001;
// Bytes per submitted transfer: libftdi's own default chunk, read and
// written together so that the chip never waits for room for its samples.
constexpr std::size_t kTransferBytes = 4096;
// The least the latency timer takes (DS_FT232R, "Programmable Receive
// Buffer Timeout": 1 ms to 255 ms, 16 ms by default): the last samples of a
// transfer come back 1 ms after the chip took them at the latest.
constexpr unsigned char kLatencyMs = 1;

struct FtdiContextDeleter {
    void operator()(ftdi_context* ftdi) const { ftdi_free(ftdi); }
};
using FtdiContext = std::unique_ptr<ftdi_context, FtdiContextDeleter>;

std::string Say(ftdi_context* ftdi, const std::string& what)
{
    return what + ": " + ftdi_get_error_string(ftdi);
}

class FtdiBitBangPort final : public SerialPort, public PinStream {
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

    // In bit-bang mode the modem lines are pins like any other: each
    // single-line call is a one-byte transfer.
    bool SetRts(bool asserted) override { return WriteOne(WithLine(pins_, kClockLine, asserted)); }
    bool SetDtr(bool asserted) override { return WriteOne(WithLine(pins_, kDataToChipLine, asserted)); }
    bool ReadCts(bool& asserted) override
    {
        std::uint8_t sampled = 0;
        const std::uint8_t pins = pins_;
        if (!Transfer(&pins, &sampled, 1, nullptr)) return false;
        asserted = LineAsserted(sampled, kDataFromChipLine);
        return true;
    }
    PinStream* Stream() override { return this; }

    std::string Description() const override { return "FT232R, synchronous bit-bang"; }

    std::uint64_t SetShortestByte(std::uint64_t ns) override
    {
        const TFt232rClock clock = Ft232rClockFor(ns, byteClock_.BytesPerUnit);
        if (clock.LibftdiRate != clock_.LibftdiRate && ftdi_set_baudrate(ftdi_.get(), static_cast<int>(clock.LibftdiRate)) == 0)
            clock_ = clock;
        return clock_.ShortestByteNs;
    }
    std::uint64_t BytePeriodNs() const override { return static_cast<std::uint64_t>(std::ceil(clock_.TickNs)); }
    std::size_t TransferLimit() const override { return kTransferBytes; }

    // The write and the read go in together; the first byte went out no
    // later than a tick a byte before the last sample came back.
    bool Transfer(const std::uint8_t* out, std::uint8_t* sampled, std::size_t count, std::uint64_t* firstByteNs) override
    {
        if (count == 0) return true;
        std::vector<unsigned char> written(out, out + count);
        ftdi_transfer_control* read = ftdi_read_data_submit(ftdi_.get(), sampled, static_cast<int>(count));
        ftdi_transfer_control* write = ftdi_write_data_submit(ftdi_.get(), written.data(), static_cast<int>(count));
        const int wrote = write ? ftdi_transfer_data_done(write) : -1;
        const int got = read ? ftdi_transfer_data_done(read) : -1;
        pins_ = out[count - 1];
        if (firstByteNs)
            *firstByteNs = MonotonicNs() - static_cast<std::uint64_t>(clock_.TickNs * static_cast<double>(count));
        return wrote == static_cast<int>(count) && got == static_cast<int>(count);
    }
    std::uint8_t Pins() const override { return pins_; }
    TByteClockReading ByteClock() const override { return byteClock_; }

    // Sets the mode, the timer and the clock, and the lines as a serial
    // port has them after its open. Empty when all went well.
    std::string Start()
    {
        ftdi_context* ftdi = ftdi_.get();
        if (ftdi->type != TYPE_R) return "not an FT232R: its lines stay on the modem-line path";
        if (ftdi_set_latency_timer(ftdi, kLatencyMs) != 0) return Say(ftdi, "latency timer");
        if (ftdi_set_bitmode(ftdi, kBitBangOutputs, BITMODE_SYNCBB) != 0) return Say(ftdi, "synchronous bit-bang");
        clock_ = {};
        SetShortestByte(100000);
        if (clock_.LibftdiRate == 0) return Say(ftdi, "byte clock");
        ftdi_tcioflush(ftdi);
        if (!WriteOne(kPinsAfterOpen)) return Say(ftdi, "first levels");
        byteClock_ = MeasureFt232rByteClock(*this, [ftdi](std::uint32_t rate) {
            return ftdi_set_baudrate(ftdi, static_cast<int>(rate)) == 0;
        });
        clock_ = {};
        SetShortestByte(100000);
        return {};
    }

private:
    bool WriteOne(std::uint8_t pins)
    {
        std::uint8_t sampled = 0;
        return Transfer(&pins, &sampled, 1, nullptr);
    }

    FtdiContext ftdi_;
    TFt232rClock clock_;
    TByteClockReading byteClock_;
    std::uint8_t pins_ = kPinsAfterOpen;
};

std::string WhereText(const TFtdiWhere& where)
{
    if (where.BySerial) return where.Serial.empty() ? "ftdi" : "ftdi:" + where.Serial;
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
