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

int SystemPriorityFor(ThreadPriority priority)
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
    return ::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), SystemPriorityFor(priority)) == 0;
}

ThreadPriority CurrentThreadPriorityRequest() { return requested; }

int CurrentThreadSystemPriority()
{
    errno = 0;
    return ::getpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()));
}

} // namespace platform
