#include "platform/console.h"

#include <csignal>
#include <io.h>

namespace platform {
namespace {

std::atomic<bool>* stopFlag = nullptr;
volatile std::sig_atomic_t caught = 0;

extern "C" void OnStopSignal(int signal)
{
    caught = signal;
    if (stopFlag) stopFlag->store(true, std::memory_order_relaxed);
    std::signal(signal, OnStopSignal); // the C library resets it for each delivery
}

} // namespace

void CatchStopSignals(std::atomic<bool>& stop)
{
    stopFlag = &stop;
    std::signal(SIGINT, OnStopSignal);
    std::signal(SIGTERM, OnStopSignal);
}

int CaughtStopSignal() { return caught; }

bool StandardErrorIsTerminal() { return ::_isatty(2) != 0; }

} // namespace platform
