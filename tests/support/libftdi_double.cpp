#include "libftdi_double.h"

#include "platform/ft232r_clock.h"
#include "platform/time_source.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

LibftdiDouble* LibftdiDouble::current = nullptr;

namespace {

// The read submitted and not yet served: the write that follows clocks the
// bytes out and fills it.
ftdi_transfer_control* pendingRead = nullptr;

int Fail(ftdi_context* ftdi, int code, const char* text)
{
    ftdi->error_str = text;
    return code;
}

ftdi_transfer_control* Control(ftdi_context* ftdi, unsigned char* buf, int size)
{
    auto* control = static_cast<ftdi_transfer_control*>(std::calloc(1, sizeof(ftdi_transfer_control)));
    control->ftdi = ftdi;
    control->buf = buf;
    control->size = size;
    return control;
}

int Opened(ftdi_context* ftdi)
{
    LibftdiDouble& device = *LibftdiDouble::current;
    if (device.permissionDenied) return Fail(ftdi, -4, "usb_open() failed");
    device.open = true;
    device.detachMode = ftdi->module_detach_mode;
    ftdi->type = device.type;
    device.calls.push_back("open");
    return 0;
}

std::size_t InstructionsReceived(SimulatedBoard& board)
{
    return board.Instructions().size() + board.InstructionsDropped();
}

// Clocks the transfer out a few bytes at a time until the board has the
// instructions the fault waits for, and stops there, in the middle of the
// transfer: true when it did. False, with the whole transfer out, when
// the board did not get that far.
bool ClockedUntilTheFailure(LibftdiDouble& device, const unsigned char* out, unsigned char* sampled, std::size_t count)
{
    constexpr std::size_t kPiece = 8;
    SimulatedBoard& board = device.adapter.Board();
    for (std::size_t done = 0; done < count;) {
        if (InstructionsReceived(board) >= *device.failTransferAtInstruction) {
            device.instructionsAtFailure = InstructionsReceived(board);
            return true;
        }
        const std::size_t piece = std::min(kPiece, count - done);
        device.adapter.Transfer(out + done, sampled + done, piece, nullptr);
        done += piece;
    }
    return false;
}

} // namespace

extern "C" {

ftdi_context* ftdi_new(void) { return static_cast<ftdi_context*>(std::calloc(1, sizeof(ftdi_context))); }

void ftdi_free(ftdi_context* ftdi) { std::free(ftdi); }

int ftdi_set_interface(ftdi_context* ftdi, enum ftdi_interface interface)
{
    ftdi->interface = interface == INTERFACE_ANY ? 0 : interface - 1;
    return 0;
}

const char* ftdi_get_error_string(ftdi_context* ftdi) { return ftdi->error_str ? ftdi->error_str : ""; }

int ftdi_usb_open_bus_addr(ftdi_context* ftdi, uint8_t bus, uint8_t addr)
{
    LibftdiDouble* device = LibftdiDouble::current;
    if (!device || device->bus != bus || device->address != addr) return Fail(ftdi, -3, "device not found");
    return Opened(ftdi);
}

int ftdi_usb_open_desc(ftdi_context* ftdi, int vendor, int product, const char*, const char* serial)
{
    LibftdiDouble* device = LibftdiDouble::current;
    if (!device || vendor != 0x0403 || product != 0x6001 || (serial && device->serial != serial))
        return Fail(ftdi, -3, "device not found");
    return Opened(ftdi);
}

int ftdi_usb_close(ftdi_context*)
{
    LibftdiDouble& device = *LibftdiDouble::current;
    device.open = false;
    device.calls.push_back(device.inBitBang ? "close in bit-bang" : "close");
    if (device.onClose) device.onClose();
    return 0;
}

int ftdi_set_bitmode(ftdi_context* ftdi, unsigned char bitmask, unsigned char mode)
{
    LibftdiDouble& device = *LibftdiDouble::current;
    ftdi->bitbang_enabled = mode == BITMODE_RESET ? 0 : 1;
    device.calls.push_back(mode == BITMODE_SYNCBB ? "synchronous bit-bang" : mode == BITMODE_RESET ? "serial" : "other mode");
    if (mode == BITMODE_SYNCBB) {
        device.mask = bitmask;
        device.pins = device.adapter.OpenAsIs();
        device.inBitBang = device.pins != nullptr;
        return device.inBitBang ? 0 : Fail(ftdi, -1, "board in use");
    }
    device.pins.reset();
    device.inBitBang = false;
    return mode == BITMODE_RESET ? 0 : Fail(ftdi, -1, "mode not offered");
}

// In bit-bang mode libftdi sets four times the rate given.
int ftdi_set_baudrate(ftdi_context* ftdi, int baudrate)
{
    const long chipRate = ftdi->bitbang_enabled ? 4L * baudrate : baudrate;
    if (chipRate < 183 || chipRate > 3000000) return Fail(ftdi, -1, "Silly baudrate");
    if (ftdi->bitbang_enabled) LibftdiDouble::current->adapter.SetLibftdiRate(static_cast<std::uint32_t>(baudrate));
    LibftdiDouble::current->calls.push_back("rate " + std::to_string(baudrate));
    return 0;
}

int ftdi_set_latency_timer(ftdi_context*, unsigned char latency)
{
    LibftdiDouble::current->latencyMs = latency;
    return 0;
}

int ftdi_tcioflush(ftdi_context*) { return 0; }

ftdi_transfer_control* ftdi_read_data_submit(ftdi_context* ftdi, unsigned char* buf, int size)
{
    pendingRead = Control(ftdi, buf, size);
    return pendingRead;
}

// In synchronous mode the chip clocks a byte out only with room for its
// sample: a write that no read drains stalls it once both buffers are full.
ftdi_transfer_control* ftdi_write_data_submit(ftdi_context* ftdi, unsigned char* buf, int size)
{
    LibftdiDouble& device = *LibftdiDouble::current;
    if (device.writeSubmitFails) return nullptr;
    ftdi_transfer_control* write = Control(ftdi, buf, size);
    ftdi_transfer_control* read = pendingRead;
    pendingRead = nullptr;
    const std::size_t drained = read ? static_cast<std::size_t>(read->size) : 0;
    const bool stalls = static_cast<std::size_t>(size)
                        > drained + platform::kFt232rReceiveBufferBytes + platform::kFt232rTransmitBufferBytes;
    if (stalls) device.calls.push_back("stalled");
    const auto count = static_cast<std::size_t>(size);
    if (device.failTransferAtInstruction && !device.instructionsAtFailure && device.inBitBang && read
        && read->size == size) {
        const bool failed = ClockedUntilTheFailure(device, buf, read->buf, count);
        write->offset = read->offset = failed ? -1 : size;
        write->completed = read->completed = 1;
        return write;
    }
    const bool clocked = device.inBitBang && !stalls && read && read->size == size
                         && device.adapter.Transfer(buf, read->buf, count, nullptr);
    write->offset = clocked ? size : -1;
    write->completed = 1;
    if (read && !device.samplesNeverCome) read->offset = clocked ? size : -1, read->completed = 1;
    return write;
}

int ftdi_transfer_data_done(ftdi_transfer_control* control)
{
    const int done = control->completed ? control->offset : -1;
    std::free(control);
    return done;
}

void ftdi_transfer_data_cancel(ftdi_transfer_control* control, timeval*)
{
    if (!control->completed) LibftdiDouble::current->calls.push_back("cancel");
    if (control == pendingRead) pendingRead = nullptr;
    std::free(control);
}

// Nothing happens on this bus but what the double did at once: a look
// that finds nothing complete takes the time it was given.
int libusb_handle_events_timeout_completed(libusb_context*, timeval* tv, int* completed)
{
    LibftdiDouble& device = *LibftdiDouble::current;
    ++device.eventWaits;
    if (device.whileWaiting) device.whileWaiting();
    if (completed && *completed) return 0;
    const std::uint64_t ns =
        tv ? static_cast<std::uint64_t>(tv->tv_sec) * 1000000000 + static_cast<std::uint64_t>(tv->tv_usec) * 1000 : 0;
    platform::SleepUntilNs(platform::MonotonicNs() + ns);
    return 0;
}

} // extern "C"
