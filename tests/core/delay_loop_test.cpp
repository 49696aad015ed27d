#include "platform/manual_time.h"
#include "platform/thread.h"
#include "timerfuncs.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <pthread.h>
#include <string>
#include <thread>
#include <time.h>
#include <utility>
#include <vector>

namespace {

// Tells when a count has surely begun: the thread that marked its start
// has since spent some milliseconds of processor time. A loaded machine
// can hold a thread back for any length of real time, but a thread that
// has run for milliseconds since the mark is spinning.
class CountStart {
public:
    // On the counting thread, just before the count.
    void Mark()
    {
        clockid_t clock{};
        pthread_getcpuclockid(pthread_self(), &clock);
        clock_ = clock;
        cpuAtMarkNs_ = CpuNs(clock);
        marks_.fetch_add(1, std::memory_order_release);
    }

    // Blocks until the `mark`-th mark (from 1) is made and its thread has
    // spun since. Gives up after a minute rather than hang a broken test.
    void WaitUntilSpinning(unsigned mark) const
    {
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::minutes(1);
        while (std::chrono::steady_clock::now() < giveUp) {
            if (marks_.load(std::memory_order_acquire) >= mark && CpuNs(clock_) - cpuAtMarkNs_ >= kSpunNs) return;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }

private:
    static constexpr std::uint64_t kSpunNs = 5000000;

    static std::uint64_t CpuNs(clockid_t clock)
    {
        timespec now{};
        clock_gettime(clock, &now);
        return static_cast<std::uint64_t>(now.tv_sec) * 1000000000u + static_cast<std::uint64_t>(now.tv_nsec);
    }

    std::atomic<clockid_t> clock_{};
    std::atomic<std::uint64_t> cpuAtMarkNs_{0};
    std::atomic<unsigned> marks_{0};
};

// A clock for the calibration: sleeps are short, the tick count reads
// a scripted sequence (repeating its last value), the monotonic clock steps
// a fixed amount per reading.
class ScriptedTicks final : public platform::TimeSource {
public:
    ScriptedTicks(std::vector<std::uint32_t> ticks, std::uint64_t monotonicStepNs)
        : ticks_(std::move(ticks)), monotonicStepNs_(monotonicStepNs) {}

    // Readings come in pairs around each count: the first of a pair starts it.
    std::uint32_t TickCount() override
    {
        const std::size_t read = tickReads++;
        const std::uint32_t tick = ticks_[std::min(read, ticks_.size() - 1)];
        if (read % 2 == 0) countStart_.Mark();
        return tick;
    }
    // The timer's half second lasts until its count is under way, so the
    // flag never ends a count before it began.
    void SleepMs(std::uint32_t ms) override
    {
        if (ms >= 500) countStart_.WaitUntilSpinning(++timerSleeps_);
    }
    std::uint64_t MonotonicNs() override { return monotonicNs_ += monotonicStepNs_; }

    std::atomic<std::size_t> tickReads{0};

private:
    std::vector<std::uint32_t> ticks_;
    std::uint64_t monotonicStepNs_;
    std::atomic<std::uint64_t> monotonicNs_{0};
    CountStart countStart_;
    std::atomic<unsigned> timerSleeps_{0};
};

struct InstalledTime {
    explicit InstalledTime(platform::TimeSource& source) { platform::SetTimeSource(&source); }
    ~InstalledTime() { platform::SetTimeSource(nullptr); }
};

void MarkCalibrated(TDelayLoop& delay, std::uint32_t loopsPerSecond)
{
    delay.Calibrated = 1;
    delay.LoopsPerSecond = loopsPerSecond;
}

TEST(DelayLoop, StartsUncalibratedAndNotExpired)
{
    TDelayLoop delay;
    EXPECT_EQ(delay.Expired.load(), 0);
    EXPECT_EQ(delay.LoopsPerSecond, 0u);
    EXPECT_EQ(delay.Calibrated, 0);
}

TEST(DelayLoop, SpinOnCalibratedRecordCountsOrStopsAtExpired)
{
    TDelayLoop delay;
    MarkCalibrated(delay, 1000000);
    EXPECT_EQ(delay.Spin(0), 0u);
    EXPECT_EQ(delay.Spin(12345), 12345u);
    EXPECT_EQ(delay.WaitNs(0), 0u);

    delay.Expired = 1;
    EXPECT_EQ(delay.Spin(1000), 0u);
}

TEST(DelayLoop, ExpiredSetByAnotherThreadEndsAnEndlessCount)
{
    TDelayLoop delay;
    MarkCalibrated(delay, 1);
    CountStart countStart;
    std::thread setter([&] {
        countStart.WaitUntilSpinning(1);
        delay.Expired.store(1, std::memory_order_relaxed);
    });
    countStart.Mark();
    const std::uint32_t loops = delay.Spin(0xFFFFFFFFu);
    setter.join();
    EXPECT_GT(loops, 0u);
    EXPECT_LT(loops, 0xFFFFFFFFu);
}

TEST(DelayLoop, WaitNsSpinsBatchesOfAQuarterMicrosecondUntilTheClockShowsTheWait)
{
    struct Case {
        const char* what;
        std::uint32_t loopsPerSecond;
        std::uint32_t ns;
        std::uint64_t clockStepNs; // how far each reading of the clock moves it
        std::uint32_t loops;       // the batches spun
    };
    const Case cases[] = {
        // Readings at 10, 20, ... 100 us after the start: nine batches,
        // where the count for 100 us would have been 250 loops.
        {"the clock ends a count that would run long", 2500000, 100000, 10000, 9 * 1},
        {"batch is a quarter microsecond's loops", 50000000, 100000, 20000, 4 * 12},
        {"batch of one loop at least", 500000, 100000, 25000, 3 * 1},
        {"a clock past the wait at once spins nothing", 2500000, 100000, 100000, 0},
        // A clock that stands still gets the count's worth, no hang.
        {"clock stands still", 2500000, 100000, 0, 250},
        {"clock stands still, count rounded up to whole batches", 123456789, 1000, 0, 5 * 30},
        {"clock stands still, below ten thousand loops a second", 9999, 100000, 0, 0},
        {"clock stands still, no rate", 0, 100000, 0, 0},
        {"no time asked", 2500000, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        platform::ManualTime time;
        time.SetMonotonicStep(c.clockStepNs);
        InstalledTime installed(time);
        TDelayLoop delay;
        MarkCalibrated(delay, c.loopsPerSecond);
        EXPECT_EQ(delay.WaitNs(c.ns), c.loops);
    }
}

// Whatever rate the calibration found, a high one from a processor that
// ran fast then or none at all, no wait ends before the clock shows it:
// the short holds as much as the Part's 100 us.
TEST(DelayLoop, NoWaitEndsBeforeTheClockShowsItLongOrShort)
{
    for (const std::uint32_t loopsPerSecond : {0u, 2500000u, 4000000000u}) {
        for (const std::uint32_t ns : {1000u, 5000u, 10000u, 100000u}) {
            SCOPED_TRACE(std::to_string(loopsPerSecond) + " loops/s, " + std::to_string(ns) + " ns");
            platform::ManualTime time;
            time.SetMonotonicStep(100);
            InstalledTime installed(time);
            TDelayLoop delay;
            MarkCalibrated(delay, loopsPerSecond);
            const std::uint64_t before = time.MonotonicNs();
            delay.WaitNs(ns);
            const std::uint64_t after = time.MonotonicNs();
            EXPECT_GE(after - before, ns);
            EXPECT_LE(after - before, ns + 300); // ended at the first reading that showed it
        }
    }
}

TEST(DelayLoop, RateIsLoopsOverElapsedTicksTruncatedAndRightAcrossTheWrap)
{
    struct Case {
        std::int32_t loops;
        std::uint32_t start, end;
        std::uint32_t rate;
    };
    const Case cases[] = {
        {1125000, 1000, 1450, 2500000},
        {1000, 0, 3, 333333},             // 333333.33 truncates
        {1125000, 0xFFFFFF38u, 250, 2500000}, // 200 ms before the wrap, 250 after
        {5000, 7, 7, 0},                  // no tick elapsed: unusable
        {0, 0, 450, 0},                   // no loop counted: unusable
        {-5, 0, 450, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.loops);
        EXPECT_EQ(RateFromCount(c.loops, c.start, c.end), c.rate);
    }
}

TEST(DelayLoop, UncalibratedSpinAndWaitCalibrateAndReturnAtOnce)
{
    platform::ManualTime time;
    time.SetTickStep(1000);
    InstalledTime installed(time);

    TDelayLoop spun;
    EXPECT_EQ(spun.Spin(777), 777u);
    EXPECT_EQ(spun.Calibrated, 1);
    EXPECT_GT(spun.LoopsPerSecond, 0u);

    TDelayLoop waited;
    EXPECT_EQ(waited.WaitNs(100000), 0u); // 0 loops computed before calibrating
    EXPECT_EQ(waited.Calibrated, 1);
    EXPECT_GT(waited.LoopsPerSecond, 0u);
    EXPECT_EQ(waited.Expired.load(), 0);
}

TEST(DelayLoop, UncalibratedWaitCalibratesAndWaitsForNothing)
{
    // Sleeps leave the monotonic clock alone, and it creeps 1 ns a reading:
    // a wait held against it after calibrating would spin for long.
    ScriptedTicks ticks({0u, 450u}, 1);
    InstalledTime installed(ticks);
    TDelayLoop delay;
    EXPECT_EQ(delay.WaitNs(100000), 0u);
    EXPECT_EQ(delay.Calibrated, 1);
    EXPECT_GT(delay.LoopsPerSecond, 1u);
}

// Notes each sleep and tick reading with the thread it came from and the
// priority that thread had asked for, and whether the interval had already
// been marked over. The timer's sleep lasts until the count is under way,
// so one measurement always finds a rate.
class CalibrationWitness final : public platform::TimeSource {
public:
    explicit CalibrationWitness(const TDelayLoop& watched) : watched_(watched) {}

    std::uint32_t TickCount() override
    {
        Note("tick");
        const bool first = tickReads_.fetch_add(1) == 0;
        if (first) countStart_.Mark();
        return first ? 1000u : 1450u;
    }
    void SleepMs(std::uint32_t ms) override
    {
        Note("sleep " + std::to_string(ms));
        if (ms >= 500) countStart_.WaitUntilSpinning(1);
    }
    std::uint64_t MonotonicNs() override { return monotonicNs_ += 1000000; }

    std::vector<std::string> EventsOn(std::thread::id thread) const
    {
        std::lock_guard lock(mutex_);
        std::vector<std::string> events;
        for (const auto& [id, event] : events_)
            if (id == thread) events.push_back(event);
        return events;
    }
    std::vector<std::string> EventsOffThread(std::thread::id thread) const
    {
        std::lock_guard lock(mutex_);
        std::vector<std::string> events;
        for (const auto& [id, event] : events_)
            if (id != thread) events.push_back(event);
        return events;
    }

private:
    void Note(const std::string& what)
    {
        static const char* const names[] = {"normal", "highest", "time-critical"};
        const auto priority = static_cast<int>(platform::CurrentThreadPriorityRequest());
        const bool expired = watched_.Expired.load(std::memory_order_relaxed) != 0;
        std::lock_guard lock(mutex_);
        events_.emplace_back(std::this_thread::get_id(),
                             what + " at " + names[priority] + (expired ? ", Expired set" : ""));
    }

    const TDelayLoop& watched_;
    mutable std::mutex mutex_;
    std::vector<std::pair<std::thread::id, std::string>> events_;
    std::atomic<int> tickReads_{0};
    std::atomic<std::uint64_t> monotonicNs_{0};
    CountStart countStart_;
};

TEST(DelayLoop, CalibrationSleepsAndPrioritiesOnEachThread)
{
    platform::SetCurrentThreadPriority(platform::ThreadPriority::Normal);
    TDelayLoop delay;
    CalibrationWitness witness(delay);
    InstalledTime installed(witness);
    delay.Calibrate();

    // The caller gives the timer a head start, then counts at highest
    // priority between two tick readings, the second once the timer has
    // marked the interval over; the timer sleeps the interval at
    // time-critical priority before it marks it.
    const std::vector<std::string> caller = {"sleep 50 at normal", "tick at highest",
                                             "tick at highest, Expired set"};
    EXPECT_EQ(witness.EventsOn(std::this_thread::get_id()), caller);
    EXPECT_EQ(witness.EventsOffThread(std::this_thread::get_id()),
              std::vector<std::string>{"sleep 500 at time-critical"});
    EXPECT_EQ(platform::CurrentThreadPriorityRequest(), platform::ThreadPriority::Normal);
    EXPECT_EQ(delay.Expired.load(), 0);
    EXPECT_GT(delay.LoopsPerSecond, 1u);
}

TEST(DelayLoop, CalibrationAcrossTheTickWrapUsesTheTrueElapsedTime)
{
    ScriptedTicks ticks({0xFFFFFF9Cu, 400u}, 1);
    InstalledTime installed(ticks);
    TDelayLoop delay;
    delay.Calibrate();
    // One measurement was enough: a wrong difference would have read as
    // some 4 million seconds, given no usable rate and measured again.
    EXPECT_EQ(ticks.tickReads.load(), 2u);
    EXPECT_GT(delay.LoopsPerSecond, 1u);
}

TEST(DelayLoop, FrozenTickCountFallsBackToTheMonotonicClockAfterThreeRetries)
{
    // The tick count never moves; the monotonic clock advances 1 ms per
    // reading, so the fixed count of the fallback takes exactly 1 ms.
    ScriptedTicks ticks({5000u}, 1000000);
    InstalledTime installed(ticks);
    TDelayLoop delay;
    delay.Calibrate();
    EXPECT_EQ(ticks.tickReads.load(), 8u); // four measurements of two readings
    const double expected = TDelayLoop::kFallbackLoops / 1e-3;
    EXPECT_NEAR(delay.LoopsPerSecond, expected, 1.0);
    EXPECT_EQ(delay.Expired.load(), 0);
}

TEST(DelayLoop, RealCalibrationFindsARateAndRestoresNormalPriority)
{
    platform::SetCurrentThreadPriority(platform::ThreadPriority::Highest);
    TDelayLoop delay;
    delay.Calibrate();
    EXPECT_EQ(delay.Calibrated, 1);
    EXPECT_EQ(delay.Expired.load(), 0);
    EXPECT_GT(delay.LoopsPerSecond, 10000u); // any machine spins faster than this
    EXPECT_EQ(platform::CurrentThreadPriorityRequest(), platform::ThreadPriority::Normal);

    delay.LoopsPerSecond = 3; // a second calibration replaces whatever was there
    delay.Calibrate();
    EXPECT_GT(delay.LoopsPerSecond, 10000u);
}

} // namespace
