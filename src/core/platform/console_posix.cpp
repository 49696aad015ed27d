#include "platform/console.h"

#include <csignal>
#include <unistd.h>

namespace platform {
namespace {

std::atomic<bool>* stopFlag = nullptr;
volatile std::sig_atomic_t caught = 0;

extern "C" void OnStopSignal(int signal)
{
    caught = signal;
    if (stopFlag) stopFlag->store(true, std::memory_order_relaxed);
}

} // namespace

void CatchStopSignals(std::atomic<bool>& stop)
{
    stopFlag = &stop;
    struct sigaction action {};
    action.sa_handler = OnStopSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0; // no SA_RESTART: a prompt's read returns at once
    ::sigaction(SIGINT, &action, nullptr);
    ::sigaction(SIGTERM, &action, nullptr);
}

int CaughtStopSignal() { return caught; }

bool StandardErrorIsTerminal() { return ::isatty(STDERR_FILENO) == 1; }

} // namespace platform
