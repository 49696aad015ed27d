#include "platform/thread.h"

#include <algorithm>
#include <cerrno>
#include <sys/resource.h>
#include <unistd.h>

namespace platform {
namespace {

// Niceness of the process at start-up: what Normal stands for.
const int baseNiceness = [] {
    errno = 0;
    return ::getpriority(PRIO_PROCESS, 0);
}();

thread_local ThreadPriority requested = ThreadPriority::Normal;

} // namespace

int NicenessFor(ThreadPriority priority)
{
    int offset = 0;
    switch (priority) {
    case ThreadPriority::Normal: offset = 0; break;
    case ThreadPriority::Highest: offset = -5; break;
    case ThreadPriority::TimeCritical: offset = -15; break;
    }
    return std::clamp(baseNiceness + offset, -20, 19);
}

bool SetCurrentThreadPriority(ThreadPriority priority)
{
    requested = priority;
    // On Linux, niceness is per thread when addressed by thread id.
    return ::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), NicenessFor(priority)) == 0;
}

ThreadPriority CurrentThreadPriorityRequest() { return requested; }

int CurrentThreadNiceness()
{
    errno = 0;
    return ::getpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()));
}

TThread::~TThread() { WaitFor(); }

void TThread::Resume()
{
    if (started_) return;
    started_ = true;
    thread_ = std::thread([this] { Execute(); });
}

void TThread::WaitFor()
{
    if (thread_.joinable()) thread_.join();
}

} // namespace platform
