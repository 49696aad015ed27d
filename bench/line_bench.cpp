// What one change of a modem line, and one reading of them, costs through
// the program's Linux serial port on this machine's pseudo-terminal, the
// only serial device a benchmark may open here.

#include "benchmarks.h"
#include "stats.h"

#include "platform/linux_serial_port.h"
#include "platform/time_source.h"
#include "pty_pair.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <vector>

namespace {

constexpr int kCalls = 20000;
// A bit of the exchange: the data line set, a hold, CTS read, the clock
// raised, a hold, the clock lowered, a hold.
constexpr int kChangesPerBit = 3;
constexpr int kReadingsPerBit = 1;
constexpr int kHoldsPerBit = 3;

struct CallCost {
    double medianUs = 0;
    int failed = 0;
};

// Times `kCalls` calls of `call(i)`, one by one, and prints their spread.
CallCost TimeCalls(const char* name, const std::function<bool(int)>& call)
{
    std::vector<double> us;
    us.reserve(kCalls);
    int failed = 0;
    for (int i = 0; i < kCalls; ++i) {
        const std::uint64_t start = platform::MonotonicNs();
        const bool ok = call(i);
        us.push_back((platform::MonotonicNs() - start) / 1000.0);
        if (!ok) ++failed;
    }
    std::printf("%s: min %.2f us, median %.2f us, p99 %.2f us per call (%d calls, %d failed)\n", name,
                Percentile(us, 0.0), Percentile(us, 0.5), Percentile(us, 0.99), kCalls, failed);
    return {Percentile(us, 0.5), failed};
}

// The empty call: what the clock readings around each call cost.
double ClockReadingUs()
{
    std::vector<double> us;
    for (int i = 0; i < kCalls; ++i) {
        const std::uint64_t start = platform::MonotonicNs();
        us.push_back((platform::MonotonicNs() - start) / 1000.0);
    }
    return Percentile(us, 0.5);
}

} // namespace

void RunLineBenchmark()
{
    PtyPair pty;
    std::string whyNot;
    auto port = pty.slavePath.empty() ? nullptr : platform::LinuxSerialPort::Open(pty.slavePath, &whyNot);
    if (!port) {
        std::printf("line changes: no pseudo-terminal to measure on (%s)\n", whyNot.c_str());
        return;
    }
    std::printf("line changes on %s through LinuxSerialPort; two clock readings around nothing: median %.2f us\n",
                pty.slavePath.c_str(), ClockReadingUs());
    const CallCost rts = TimeCalls("SetRts (TIOCMBIS/TIOCMBIC)", [&](int i) { return port->SetRts(i % 2 == 0); });
    const CallCost dtr = TimeCalls("SetDtr (TIOCMBIS/TIOCMBIC)", [&](int i) { return port->SetDtr(i % 2 == 0); });
    bool cts = false;
    const CallCost get = TimeCalls("ReadCts (TIOCMGET)", [&](int) { return port->ReadCts(cts); });
    if (rts.failed + dtr.failed > 0) {
        errno = 0;
        port->SetRts(true);
        std::printf("(the pseudo-terminal refuses to switch its lines: %s; each call still costs the system call "
                    "and the terminal layer's check, a floor for a real port's driver)\n",
                    std::strerror(errno));
    }

    const double perBitUs = kChangesPerBit * (rts.medianUs + dtr.medianUs) / 2 + kReadingsPerBit * get.medianUs;
    for (const double holdUs : {100.0, 20.0, 10.0, 5.0, 4.0, 1.0})
        std::printf("at a %g us hold a bit's %d holds (%g us) spend %.2f us more in line changes and the reading: "
                    "%.1f%%\n",
                    holdUs, kHoldsPerBit, kHoldsPerBit * holdUs, perBitUs, 100.0 * perBitUs / (kHoldsPerBit * holdUs));
}
