#include "platform/manual_time.h"
#include "platform/thread.h"
#include "platform/time_source.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>

namespace {

class RecordingThread final : public platform::TThread {
public:
    ~RecordingThread() override { WaitFor(); }
    std::atomic<int> runs{0};
    std::atomic<bool> raised{false};
    std::atomic<int> systemPriority{0};
    platform::ThreadPriority requested = platform::ThreadPriority::Normal;

protected:
    void Execute() override
    {
        raised = platform::SetCurrentThreadPriority(platform::ThreadPriority::TimeCritical);
        requested = platform::CurrentThreadPriorityRequest();
        systemPriority = platform::CurrentThreadSystemPriority();
        ++runs;
    }
};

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
    if (thread.raised) {
        EXPECT_EQ(thread.systemPriority.load(), platform::SystemPriorityFor(platform::ThreadPriority::TimeCritical));
    }
}

// Short waits too: a sleep counted in the system's timer ticks can end
// before a wait shorter than one tick is over.
TEST(Clock, SleepLastsAtLeastTheTimeAsked)
{
    for (const std::uint32_t ms : {1u, 2u, 3u, 4u, 15u}) {
        for (int round = 0; round < 5; ++round) {
            SCOPED_TRACE(std::to_string(ms) + " ms, round " + std::to_string(round));
            const std::uint64_t start = platform::MonotonicNs();
            platform::Sleep(ms);
            EXPECT_GE(platform::MonotonicNs() - start, std::uint64_t{ms} * 1000000u);
        }
    }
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

TEST(ManualClock, InstalledForTheWholeProgramAndTheSystemClockBackAfter)
{
    platform::ManualTime time;
    time.SetTickBase(1234);
    platform::SetTimeSource(&time);
    platform::Sleep(60000); // returns at once
    EXPECT_EQ(platform::GetTickCount(), 1234u + 60000u);
    EXPECT_EQ(platform::MonotonicNs(), std::uint64_t{60000} * 1000000u);
    EXPECT_EQ(&platform::Time(), &time);
    platform::SetTimeSource(nullptr);
    EXPECT_EQ(&platform::Time(), &platform::SystemTime());
}

} // namespace
