#include "platform/thread.h"

#include <windows.h>

namespace platform {
namespace {

thread_local ThreadPriority requested = ThreadPriority::Normal;

} // namespace

int SystemPriorityFor(ThreadPriority priority)
{
    switch (priority) {
    case ThreadPriority::Highest: return THREAD_PRIORITY_HIGHEST;
    case ThreadPriority::TimeCritical: return THREAD_PRIORITY_TIME_CRITICAL;
    case ThreadPriority::Normal: break;
    }
    return THREAD_PRIORITY_NORMAL;
}

bool SetCurrentThreadPriority(ThreadPriority priority)
{
    requested = priority;
    return ::SetThreadPriority(::GetCurrentThread(), SystemPriorityFor(priority));
}

ThreadPriority CurrentThreadPriorityRequest() { return requested; }

int CurrentThreadSystemPriority() { return ::GetThreadPriority(::GetCurrentThread()); }

} // namespace platform
