#include "platform/manual_time.h"
#include "platform/thread.h"
#include "platform/time_source.h"

#include <gtest/gtest.h>

#include <atomic>
#include <sys/resource.h>

namespace {

class RecordingThread final : public platform::TThread {
public:
    ~RecordingThread() override { WaitFor(); }
    std::atomic<int> runs{0};
    std::atomic<int> niceness{0};
    platform::ThreadPriority requested = platform::ThreadPriority::Normal;

protected:
    void Execute() override
    {
        platform::SetCurrentThreadPriority(platform::ThreadPriority::TimeCritical);
        requested = platform::CurrentThreadPriorityRequest();
        niceness = platform::CurrentThreadNiceness();
        ++runs;
    }
};

// Whether this process may raise a thread's priority at all.
bool MayRaisePriority()
{
    rlimit limit{};
    return ::geteuid() == 0
           || (::getrlimit(RLIMIT_NICE, &limit) == 0 && limit.rlim_cur >= 20u + 15u);
}

TEST(Thread, CreatedSuspendedRunsOnceAfterResumeAndJoins)
{
    RecordingThread thread;
    platform::Sleep(10);
    EXPECT_EQ(thread.runs.load(), 0);
    thread.Resume();
    thread.Resume(); // a second resume starts nothing more
    thread.WaitFor();
    thread.WaitFor();
    EXPECT_EQ(thread.runs.load(), 1);
    EXPECT_EQ(thread.requested, platform::ThreadPriority::TimeCritical);
    if (MayRaisePriority()) {
        EXPECT_EQ(thread.niceness.load(), platform::NicenessFor(platform::ThreadPriority::TimeCritical));
    }
}

TEST(Priority, LevelsAreOrderedAndNormalIsRestored)
{
    using platform::ThreadPriority;
    EXPECT_GT(platform::NicenessFor(ThreadPriority::Normal), platform::NicenessFor(ThreadPriority::Highest));
    EXPECT_GT(platform::NicenessFor(ThreadPriority::Highest),
              platform::NicenessFor(ThreadPriority::TimeCritical));

    const bool raised = platform::SetCurrentThreadPriority(ThreadPriority::Highest);
    EXPECT_EQ(platform::CurrentThreadPriorityRequest(), ThreadPriority::Highest);
    if (MayRaisePriority()) {
        EXPECT_TRUE(raised);
        EXPECT_EQ(platform::CurrentThreadNiceness(), platform::NicenessFor(ThreadPriority::Highest));
    }
    platform::SetCurrentThreadPriority(ThreadPriority::Normal);
    EXPECT_EQ(platform::CurrentThreadPriorityRequest(), ThreadPriority::Normal);
    EXPECT_EQ(platform::CurrentThreadNiceness(), platform::NicenessFor(ThreadPriority::Normal));
}

TEST(Clock, TickCountIsTheMonotonicClockInMillisecondsTruncatedTo32Bits)
{
    const std::uint64_t before = platform::MonotonicNs() / 1000000u;
    const std::uint32_t tick = platform::GetTickCount();
    const std::uint64_t after = platform::MonotonicNs() / 1000000u;
    EXPECT_GE(tick, static_cast<std::uint32_t>(before));
    EXPECT_LE(tick, static_cast<std::uint32_t>(after));
}

TEST(Clock, SleepLastsAtLeastTheTimeAsked)
{
    const std::uint64_t start = platform::MonotonicNs();
    platform::Sleep(15);
    EXPECT_GE(platform::MonotonicNs() - start, 15000000u);
}

TEST(ManualClock, SleepsMoveTheClockAndTheTickCountWraps)
{
    platform::ManualTime time;
    time.SetTickBase(0xFFFFFFFEu);
    EXPECT_EQ(time.TickCount(), 0xFFFFFFFEu);
    time.SleepMs(5);
    EXPECT_EQ(time.TickCount(), 3u);
    EXPECT_EQ(time.MonotonicNs(), 5000000u);
    EXPECT_EQ(time.Sleeps(), std::vector<std::uint32_t>{5});

    time.SetTickStep(10);
    const std::uint32_t first = time.TickCount();
    EXPECT_EQ(time.TickCount() - first, 10u);
}

} // namespace
