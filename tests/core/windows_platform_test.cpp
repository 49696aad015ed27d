// What the platform layer does on Windows: the thread priorities of the
// same names, the tick count from GetTickCount, the monotonic clock from
// the performance counter, COMn as \\.\COMn, file names and the
// environment in UTF-8 whatever the code page, and names past MAX_PATH.

#include "image_file.h"
#include "platform/file_paths.h"
#include "platform/serial_device.h"
#include "platform/system_text.h"
#include "platform/thread.h"
#include "platform/time_source.h"
#include "platform/windows_serial_port.h"
#include "scratch_files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <io.h>
#include <string>
#include <vector>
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

// --- file names and the environment ---------------------------------------

// A name in both forms, each written out here, so that no conversion of the
// program's own stands between what it is handed and what Windows shows.
struct TName {
    std::string utf8;
    std::wstring wide;
};

TName operator+(const TName& left, const TName& right) { return {left.utf8 + right.utf8, left.wide + right.wide}; }

TName Ascii(const std::string& text) { return {text, std::wstring(text.begin(), text.end())}; }

// Greek and Japanese: in no ANSI code page together, and in none of the
// Western ones at all.
const TName kOutsideTheCodePage = {"\u03a9\u03bc\u03ad\u03b3\u03b1-\u65e5\u672c", L"\u03a9\u03bc\u03ad\u03b3\u03b1-\u65e5\u672c"};

// A folder name of 60 characters: five of them take any path past MAX_PATH.
TName LongFolder(int n) { return Ascii("folder-" + std::to_string(n) + "-" + std::string(50, 'x')); }

// A scratch folder in the temporary folder (whose name is ASCII here),
// removed with everything in it.
class FileNames : public ::testing::Test {
protected:
    void SetUp() override
    {
        const std::wstring folder = folder_.Path().wstring();
        ASSERT_TRUE(std::all_of(folder.begin(), folder.end(), [](wchar_t c) { return c < 0x80; }));
        scratch_ = {std::string(folder.begin(), folder.end()), folder};
    }

    // Makes each folder of `folders` in turn below the scratch folder;
    // the last one's name.
    TName MakeFolders(const std::vector<TName>& folders) const
    {
        TName path = scratch_;
        for (const TName& folder : folders) {
            path = path + Ascii("\\") + folder;
            if (!::CreateDirectoryW((L"\\\\?\\" + path.wide).c_str(), nullptr)) return {};
        }
        return path;
    }

    const ScratchFolder folder_{"tarnwick-names"};
    TName scratch_;
};

TEST_F(FileNames, ANameOutsideTheCodePageOrPastMaxPathReachesItsFile)
{
    const std::vector<std::uint8_t> content = {':', '0', '0', '\r', '\n', 0x00, 0xFF, 0x1A, '\n'};
    const struct {
        const char* what;
        std::vector<TName> folders;
        TName file;
    } cases[] = {
        {"folder and file outside the code page", {kOutsideTheCodePage}, kOutsideTheCodePage + Ascii(".hex")},
        {"past MAX_PATH", {LongFolder(1), LongFolder(2), LongFolder(3), LongFolder(4), LongFolder(5)}, Ascii("image.hex")},
        {"both", {LongFolder(6), LongFolder(7), LongFolder(8), kOutsideTheCodePage, LongFolder(9)},
         kOutsideTheCodePage + Ascii(".hex")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const TName folder = MakeFolders(c.folders);
        ASSERT_FALSE(folder.wide.empty());
        const TName name = folder + Ascii("\\") + c.file;
        const std::wstring windowsName = L"\\\\?\\" + name.wide;

        const int fd = platform::OpenPath(name.utf8, O_CREAT | O_EXCL | O_WRONLY | O_BINARY, _S_IREAD | _S_IWRITE);
        ASSERT_GE(fd, 0) << std::strerror(errno);
        ASSERT_EQ(::_write(fd, content.data(), static_cast<unsigned>(content.size())), static_cast<int>(content.size()));
        ::_close(fd);
        ASSERT_NE(::GetFileAttributesW(windowsName.c_str()), INVALID_FILE_ATTRIBUTES) << "not created under its name";

        struct stat status {};
        ASSERT_EQ(platform::StatPath(name.utf8, status), 0) << std::strerror(errno);
        EXPECT_TRUE(S_ISREG(status.st_mode));
        EXPECT_EQ(status.st_size, static_cast<decltype(status.st_size)>(content.size()));
        const auto read = ReadImageFile(name.utf8);
        ASSERT_TRUE(read.has_value()) << "not read";
        EXPECT_EQ(*read, content);

        // The file by another spelling: forward slashes, "..", capitals.
        std::string other = name.utf8;
        for (char& character : other) {
            if (character == '\\') character = '/';
            if (character >= 'a' && character <= 'z') character = static_cast<char>(character - 'a' + 'A');
        }
        other.insert(other.rfind('/'), "/../" + c.folders.back().utf8);
        EXPECT_TRUE(platform::SameExistingFile(name.utf8, other));
        EXPECT_TRUE(platform::SamePlace(name.utf8, other));
        EXPECT_FALSE(platform::SameExistingFile(name.utf8, folder.utf8));
        EXPECT_FALSE(platform::SamePlace(name.utf8, folder.utf8));

        ASSERT_EQ(platform::RemovePath(name.utf8), 0) << std::strerror(errno);
        EXPECT_EQ(::GetFileAttributesW(windowsName.c_str()), INVALID_FILE_ATTRIBUTES) << "not removed";
        EXPECT_EQ(platform::StatPath(name.utf8, status), -1);
        EXPECT_EQ(errno, ENOENT);
        EXPECT_FALSE(ReadImageFile(name.utf8).has_value());
    }
}

// Wine takes names past MAX_PATH without the prefix, Windows does not (unless
// long paths are switched on for the whole machine): the form is checked
// here, as Windows documents it for its wide calls.
TEST_F(FileNames, AFullPathPastMaxPathTakesTheLongPrefix)
{
    const std::string longTail = "\\" + LongFolder(1).utf8 + "\\" + LongFolder(2).utf8 + "\\" + LongFolder(3).utf8 +
                                 "\\" + LongFolder(4).utf8 + "\\image.hex";
    const struct {
        std::string given;
        std::wstring expected;
    } cases[] = {
        {"image.hex", L"image.hex"}, // short names are handed on as they were given
        {"C:/x/../image.hex", L"C:/x/../image.hex"},
        {"C:/x/.." + longTail, L"\\\\?\\C:" + Ascii(longTail).wide}, // long ones made full first
        {"\\\\server\\share" + longTail, L"\\\\?\\UNC\\server\\share" + Ascii(longTail).wide},
        {"\\\\?\\C:" + longTail, L"\\\\?\\C:" + Ascii(longTail).wide},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.given);
        EXPECT_EQ(platform::SystemPath(c.given).wstring(), c.expected);
    }
}

// What is no file on a disk is a device, whatever its name looks like, and
// so never an image.
TEST_F(FileNames, DeviceNamesAreDevicesAndNeverAnImage)
{
    for (const char* name : {"NUL", "COM1", "\\\\.\\COM7", "\\\\?\\GLOBALROOT\\Device\\Null", "\\\\.\\pipe\\x"}) {
        SCOPED_TRACE(name);
        struct stat status {};
        ASSERT_EQ(platform::StatPath(name, status), 0);
        EXPECT_TRUE(S_ISCHR(status.st_mode));
        EXPECT_FALSE(ReadImageFile(name).has_value());
        EXPECT_FALSE(platform::SameExistingFile(name, name));
    }
    struct stat status {};
    EXPECT_EQ(platform::StatPath("", status), -1);
    EXPECT_EQ(errno, ENOENT);
}

// An error number reaches the operator in the system's words, never in the
// C library's texts of another system.
TEST(SystemText, AnErrorNumberIsSaidAsWindowsSaysItsError)
{
    const struct {
        int errorNumber;
        DWORD windowsError;
    } cases[] = {{ENOENT, ERROR_FILE_NOT_FOUND}, {EACCES, ERROR_ACCESS_DENIED}, {ENOSPC, ERROR_DISK_FULL}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.errorNumber);
        const std::string said = platform::ErrorNumberText(c.errorNumber);
        EXPECT_EQ(said, platform::SystemErrorText(c.windowsError));
        EXPECT_NE(said, std::strerror(c.errorNumber));
    }
    // What a file that cannot be created reports, as the read's output does.
    const int fd = ::_wopen(L"C:\\no-such-folder-of-tarnwick\\x.hex", _O_WRONLY | _O_CREAT, 0666);
    ASSERT_EQ(fd, -1);
    EXPECT_EQ(platform::ErrorNumberText(errno).find("No such file or directory"), std::string::npos);
}

TEST(Environment, VariablesAreReadInUtf8WhateverTheirLength)
{
    const TName longValue = Ascii("C:\\") + kOutsideTheCodePage + Ascii("\\" + std::string(300, 'y') + ".bin");
    for (const TName& value : {kOutsideTheCodePage, longValue}) {
        ASSERT_TRUE(::SetEnvironmentVariableW(L"TARNWICK_TEXT_TEST", value.wide.c_str()));
        EXPECT_EQ(platform::EnvironmentText("TARNWICK_TEXT_TEST"), value.utf8);
    }
    ::SetEnvironmentVariableW(L"TARNWICK_TEXT_TEST", nullptr);
    EXPECT_EQ(platform::EnvironmentText("TARNWICK_TEXT_TEST"), "");
}

} // namespace
