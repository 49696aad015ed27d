// What the platform layer does on Windows: the thread priorities of the
// same names, the tick count from GetTickCount, the monotonic clock from
// the performance counter, COMn as \\.\COMn.

#include "platform/serial_device.h"
#include "platform/thread.h"
#include "platform/time_source.h"
#include "platform/windows_serial_port.h"

#include <gtest/gtest.h>

#include <atomic>
#include <windows.h>

namespace {

class TimeCriticalThread final : public platform::TThread {
public:
    ~TimeCriticalThread() override { WaitFor(); }
    std::atomic<bool> raised{false};
    std::atomic<int> priority{0};

protected:
    void Execute() override
    {
        raised = platform::SetCurrentThreadPriority(platform::ThreadPriority::TimeCritical);
        priority = ::GetThreadPriority(::GetCurrentThread());
    }
};

TEST(Priority, EachLevelIsTheWindowsPriorityOfItsName)
{
    using platform::ThreadPriority;
    const struct {
        ThreadPriority level;
        int windows;
    } cases[] = {
        {ThreadPriority::Highest, THREAD_PRIORITY_HIGHEST},
        {ThreadPriority::TimeCritical, THREAD_PRIORITY_TIME_CRITICAL},
        {ThreadPriority::Normal, THREAD_PRIORITY_NORMAL}, // last: the thread goes on as it was
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.windows);
        EXPECT_EQ(platform::SystemPriorityFor(c.level), c.windows);
        EXPECT_TRUE(platform::SetCurrentThreadPriority(c.level));
        EXPECT_EQ(platform::CurrentThreadPriorityRequest(), c.level);
        EXPECT_EQ(::GetThreadPriority(::GetCurrentThread()), c.windows);
        EXPECT_EQ(platform::CurrentThreadSystemPriority(), c.windows);
    }
}

TEST(Priority, ATimeCriticalThreadRunsAtTimeCritical)
{
    TimeCriticalThread thread;
    thread.Resume();
    thread.WaitFor();
    EXPECT_TRUE(thread.raised);
    EXPECT_EQ(thread.priority.load(), THREAD_PRIORITY_TIME_CRITICAL);
    EXPECT_EQ(::GetThreadPriority(::GetCurrentThread()), THREAD_PRIORITY_NORMAL); // the caller's own is untouched
}

std::uint64_t PerformanceCounterNs()
{
    LARGE_INTEGER count{}, frequency{};
    ::QueryPerformanceCounter(&count);
    ::QueryPerformanceFrequency(&frequency);
    // In 128 bits, a way apart from the program's own.
    return static_cast<std::uint64_t>(static_cast<unsigned __int128>(count.QuadPart) * 1000000000u
                                      / static_cast<unsigned __int128>(frequency.QuadPart));
}

TEST(Clock, TickCountIsGetTickCountAndTheMonotonicClockThePerformanceCounter)
{
    const DWORD ticksBefore = ::GetTickCount();
    const std::uint64_t counterBefore = PerformanceCounterNs();
    const std::uint32_t tick = platform::GetTickCount();
    const std::uint64_t monotonic = platform::MonotonicNs();
    const std::uint64_t counterAfter = PerformanceCounterNs();
    const DWORD ticksAfter = ::GetTickCount();
    EXPECT_LE(tick - ticksBefore, ticksAfter - ticksBefore); // read between the two, across a wrap too
    // Within a microsecond of rounding: the test converts in one step.
    EXPECT_GE(monotonic + 1000u, counterBefore);
    EXPECT_LE(monotonic, counterAfter + 1000u);
}

TEST(SerialDevice, COMnIsTheDeviceOfThatNameInTheDeviceNamespace)
{
    EXPECT_EQ(platform::DefaultSerialDevice(1), "\\\\.\\COM1");
    EXPECT_EQ(platform::DefaultSerialDevice(4), "\\\\.\\COM4");
    EXPECT_EQ(platform::DefaultSerialDevice(10), "\\\\.\\COM10");
    EXPECT_EQ(platform::DefaultSerialDevice(255), "\\\\.\\COM255");
}

// Wine keeps neither DSR sensitivity nor abort-on-error on the COM port it
// maps to a pseudo-terminal, so the settings are checked as computed.
// Every flag that watches a line or stops the port on an error is on in
// what is found; each must be off, and the rest as found.
TEST(SerialDevice, TheOpenHandsTheLinesToTheProgramAndKeepsAnErrorFromStoppingThePort)
{
    DCB found{};
    found.DCBlength = sizeof found;
    found.BaudRate = CBR_2400;
    found.ByteSize = 7;
    found.StopBits = TWOSTOPBITS;
    found.fOutxCtsFlow = TRUE;
    found.fOutxDsrFlow = TRUE;
    found.fDsrSensitivity = TRUE;
    found.fAbortOnError = TRUE;
    found.fDtrControl = DTR_CONTROL_HANDSHAKE;
    found.fRtsControl = RTS_CONTROL_TOGGLE;
    found.fInX = TRUE;
    found.XonChar = 0x11;

    const DCB set = platform::SettingsForTheLines(found);

    EXPECT_FALSE(set.fOutxCtsFlow);
    EXPECT_FALSE(set.fOutxDsrFlow);
    EXPECT_FALSE(set.fDsrSensitivity);
    EXPECT_FALSE(set.fAbortOnError);
    EXPECT_EQ(set.fDtrControl, static_cast<DWORD>(DTR_CONTROL_ENABLE));
    EXPECT_EQ(set.fRtsControl, static_cast<DWORD>(RTS_CONTROL_ENABLE));
    EXPECT_EQ(set.DCBlength, found.DCBlength);
    EXPECT_EQ(set.BaudRate, found.BaudRate);
    EXPECT_EQ(set.ByteSize, found.ByteSize);
    EXPECT_EQ(set.StopBits, found.StopBits);
    EXPECT_EQ(set.fInX, found.fInX);
    EXPECT_EQ(set.XonChar, found.XonChar);
}

} // namespace
