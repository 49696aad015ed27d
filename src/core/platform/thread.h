#pragma once

#include <thread>

namespace platform {

// Thread priorities. On Linux they are niceness values relative to the
// niceness the process started with, and raising one needs the right to
// lower niceness (root or CAP_SYS_NICE): without it the raise is refused
// and the thread keeps running as it was. On Windows they are the thread
// priorities of the same names, which any program may set.
enum class ThreadPriority { Normal, Highest, TimeCritical };

// Requests `priority` for the calling thread. Best effort: returns whether
// the system applied it.
bool SetCurrentThreadPriority(ThreadPriority priority);
// The level last requested for the calling thread (Normal if none).
ThreadPriority CurrentThreadPriorityRequest();
// The calling thread's priority as the system reports it: its niceness on
// Linux (lower runs first), its THREAD_PRIORITY_ value on Windows (higher
// runs first).
int CurrentThreadSystemPriority();
// The system's value that `priority` maps to, in the same terms.
int SystemPriorityFor(ThreadPriority priority);

// A thread object with the classic life cycle: created suspended, started
// once by Resume(), joined by WaitFor(), then deleted. Subclasses put the
// thread's work in Execute(). WaitFor() must have returned before a
// subclass object is destroyed; the destructor joins only as a last resort.
class TThread {
public:
    TThread() = default;
    virtual ~TThread();
    TThread(const TThread&) = delete;
    TThread& operator=(const TThread&) = delete;

    // Starts Execute() on a new thread. Calls after the first do nothing.
    void Resume();
    // Blocks until Execute() has returned. Safe to call more than once.
    void WaitFor();

protected:
    virtual void Execute() = 0;

private:
    std::thread thread_;
    bool started_ = false;
};

} // namespace platform
