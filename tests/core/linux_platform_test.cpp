// What the platform layer does on Linux: priorities as niceness, the tick
// count from the monotonic clock, COMn as /dev/ttyS(n-1).

#include "platform/serial_device.h"
#include "platform/thread.h"
#include "platform/time_source.h"

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <sys/time.h>
#include <sys/resource.h>
#include <unistd.h>

namespace {

// Whether this process may raise a thread's priority at all.
bool MayRaisePriority()
{
    rlimit limit{};
    return ::geteuid() == 0
           || (::getrlimit(RLIMIT_NICE, &limit) == 0 && limit.rlim_cur >= 20u + 15u);
}

class TimeCriticalThread final : public platform::TThread {
public:
    ~TimeCriticalThread() override { WaitFor(); }
    std::atomic<int> niceness{0};

protected:
    void Execute() override
    {
        platform::SetCurrentThreadPriority(platform::ThreadPriority::TimeCritical);
        niceness = platform::CurrentThreadSystemPriority();
    }
};

TEST(Priority, ATimeCriticalThreadGetsItsNiceness)
{
    if (!MayRaisePriority()) GTEST_SKIP() << "this process may not raise a thread's priority";
    TimeCriticalThread thread;
    thread.Resume();
    thread.WaitFor();
    EXPECT_EQ(thread.niceness.load(), platform::SystemPriorityFor(platform::ThreadPriority::TimeCritical));
}

TEST(Priority, LevelsAreOrderedAndNormalIsRestored)
{
    using platform::ThreadPriority;
    EXPECT_GT(platform::SystemPriorityFor(ThreadPriority::Normal), platform::SystemPriorityFor(ThreadPriority::Highest));
    EXPECT_GT(platform::SystemPriorityFor(ThreadPriority::Highest),
              platform::SystemPriorityFor(ThreadPriority::TimeCritical));

    const bool raised = platform::SetCurrentThreadPriority(ThreadPriority::Highest);
    EXPECT_EQ(platform::CurrentThreadPriorityRequest(), ThreadPriority::Highest);
    if (MayRaisePriority()) {
        EXPECT_TRUE(raised);
        EXPECT_EQ(platform::CurrentThreadSystemPriority(), platform::SystemPriorityFor(ThreadPriority::Highest));
    }
    platform::SetCurrentThreadPriority(ThreadPriority::Normal);
    EXPECT_EQ(platform::CurrentThreadPriorityRequest(), ThreadPriority::Normal);
    EXPECT_EQ(platform::CurrentThreadSystemPriority(), platform::SystemPriorityFor(ThreadPriority::Normal));
}

TEST(Clock, TickCountIsTheMonotonicClockInMillisecondsTruncatedTo32Bits)
{
    const std::uint64_t before = platform::MonotonicNs() / 1000000u;
    const std::uint32_t tick = platform::GetTickCount();
    const std::uint64_t after = platform::MonotonicNs() / 1000000u;
    EXPECT_GE(tick, static_cast<std::uint32_t>(before));
    EXPECT_LE(tick, static_cast<std::uint32_t>(after));
}

void CountSignal(int) {}

// A signal every half millisecond, caught without SA_RESTART, interrupts
// the sleep dozens of times: each time it sleeps on to the same end.
TEST(Clock, SignalsDoNotShortenASleep)
{
    struct sigaction caught {};
    caught.sa_handler = CountSignal;
    struct sigaction before {};
    ASSERT_EQ(::sigaction(SIGALRM, &caught, &before), 0);
    const itimerval every{{0, 500}, {0, 500}};
    ASSERT_EQ(::setitimer(ITIMER_REAL, &every, nullptr), 0);
    for (const std::uint32_t ms : {1u, 7u, 30u}) {
        SCOPED_TRACE(ms);
        const std::uint64_t start = platform::MonotonicNs();
        platform::Sleep(ms);
        EXPECT_GE(platform::MonotonicNs() - start, std::uint64_t{ms} * 1000000u);
    }
    const itimerval off{};
    ::setitimer(ITIMER_REAL, &off, nullptr);
    ::sigaction(SIGALRM, &before, nullptr);
}

TEST(SerialDevice, COMnIsTheOnBoardPortCountedFromTtyS0)
{
    EXPECT_EQ(platform::DefaultSerialDevice(1), "/dev/ttyS0");
    EXPECT_EQ(platform::DefaultSerialDevice(4), "/dev/ttyS3");
    EXPECT_EQ(platform::DefaultSerialDevice(12), "/dev/ttyS11");
}

} // namespace
