// tarnwick-cli.exe under Wine, stopped by its console's events while it
// works the simulated board: Ctrl-C, Ctrl-Break and the console closed stop
// the job between two instructions, the port is closed (the board saves its
// flash to its file only then) and the exit status names the event. A
// console closed while a prompt waits for its answer cancels the job.
//
// Each event is delivered as Windows delivers it: a thread started in the
// program at kernel32's CtrlRoutine, which calls the program's handlers.
// (Wine's GenerateConsoleCtrlEvent sends Ctrl-C alone, and only through a
// console that Wine gives a program on a terminal.)
//
//   cli_console_events_tests.exe TARNWICK_CLI FIXTURES_DIR   (Linux paths)

#include "load_job.h"
#include "scratch_files.h"
#include "terminal_front_end.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>
#include <windows.h>

namespace {

std::wstring gCli; // Windows paths
std::wstring gFixtures;

std::wstring WinePath(const std::string& unixPath)
{
    std::wstring path = L"Z:" + std::wstring(unixPath.begin(), unixPath.end());
    for (wchar_t& c : path)
        if (c == L'/') c = L'\\';
    return path;
}

std::string ReadWhole(const std::wstring& path)
{
    std::ifstream in(path.c_str(), std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A file the program writes into: inheritable and shared, so that the test
// reads it while the program runs.
HANDLE OutputFile(const std::wstring& path)
{
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    return CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, CREATE_ALWAYS,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
}

// How long Windows leaves a program after its console was closed: the
// default of SPI_GETHUNGAPPTIMEOUT.
constexpr DWORD kCloseTimeoutMs = 5000;

// What the console does on an event: starts a thread in the program at
// CtrlRoutine, with the event as its argument. After a console was closed,
// Windows ends the program once its handlers returned, or when the time is
// up: so does this. A handler's thread that the program's own exit ended
// carries the program's exit status, `exitStatus`; one whose handlers
// returned does not.
bool DeliverConsoleEvent(HANDLE process, DWORD event, DWORD exitStatus)
{
    const auto routine = reinterpret_cast<LPTHREAD_START_ROUTINE>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "CtrlRoutine")));
    if (!routine) return false;
    const HANDLE thread =
        CreateRemoteThread(process, nullptr, 0, routine, reinterpret_cast<void*>(static_cast<DWORD_PTR>(event)), 0,
                           nullptr);
    if (!thread) return false;
    if (event == CTRL_CLOSE_EVENT) {
        const HANDLE either[] = {process, thread};
        const DWORD ended = WaitForMultipleObjects(2, either, FALSE, kCloseTimeoutMs);
        DWORD threadStatus = 0;
        const bool programEnding = ended == WAIT_OBJECT_0 + 1 && GetExitCodeThread(thread, &threadStatus) &&
                                   threadStatus == exitStatus;
        if (ended != WAIT_OBJECT_0 && !programEnding) TerminateProcess(process, STATUS_CONTROL_C_EXIT);
    }
    CloseHandle(thread);
    return true;
}

struct TEventCase {
    const char* name;
    DWORD event;
    bool atPrompt;     // at the prompt after the erase, else while writing
    DWORD status;      // the exit status
    std::string said;  // on standard error
};

void PrintTo(const TEventCase& c, std::ostream* out) { *out << c.name; }

const std::string kPartlyWritten = "the chip is erased and partly written: write again";

class ConsoleEvent : public ::testing::TestWithParam<TEventCase> {
protected:
    void TearDown() override
    {
        if (child_.hProcess) {
            TerminateProcess(child_.hProcess, 99);
            WaitForSingleObject(child_.hProcess, 10000);
            CloseHandle(child_.hProcess);
            CloseHandle(child_.hThread);
        }
        if (input_) CloseHandle(input_);
    }

    std::wstring Path(const wchar_t* name) const { return folder_.Path().wstring() + L"\\" + name; }

    // Starts the program writing table.hex onto the board in flash.bin:
    // with --yes, or else answering its prompts from a pipe that this test
    // holds open and never writes to; at the default hold, or `holdUs`.
    void StartWriting(bool prompts, const wchar_t* holdUs = nullptr)
    {
        SetEnvironmentVariableW(L"TARNWICK_COM1", (L"sim:" + Path(L"flash.bin")).c_str());
        SetEnvironmentVariableW(L"TARNWICK_HOLD_US", holdUs);
        const HANDLE out = OutputFile(Path(L"out.txt"));
        const HANDLE err = OutputFile(Path(L"err.txt"));
        ASSERT_NE(out, INVALID_HANDLE_VALUE);
        ASSERT_NE(err, INVALID_HANDLE_VALUE);
        HANDLE childInput = nullptr;
        if (prompts) {
            SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
            ASSERT_TRUE(CreatePipe(&childInput, &input_, &inherit, 0));
            SetHandleInformation(input_, HANDLE_FLAG_INHERIT, 0);
        }
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdInput = childInput;
        startup.hStdOutput = out;
        startup.hStdError = err;
        std::wstring command =
            L"\"" + gCli + L"\"" + (prompts ? L"" : L" -y") + L" write \"" + gFixtures + L"\\table.hex\"";
        const bool started = CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                                            &startup, &child_);
        CloseHandle(out);
        CloseHandle(err);
        if (childInput) CloseHandle(childInput);
        ASSERT_TRUE(started);
    }

    // Waits until the program printed `text`, or ended.
    bool WaitForOutput(const std::string& text) const
    {
        const auto limit = std::chrono::steady_clock::now() + std::chrono::minutes(1);
        while (std::chrono::steady_clock::now() < limit) {
            if (ReadWhole(Path(L"out.txt")).find(text) != std::string::npos) return true;
            if (WaitForSingleObject(child_.hProcess, 20) != WAIT_TIMEOUT) return false;
        }
        return false;
    }

    // How the program ended, within a minute.
    DWORD ExitStatus()
    {
        if (WaitForSingleObject(child_.hProcess, 60000) != WAIT_OBJECT_0) return STILL_ACTIVE;
        DWORD status = STILL_ACTIVE;
        GetExitCodeProcess(child_.hProcess, &status);
        return status;
    }

    const ScratchFolder folder_{"tarnwick-console"};
    PROCESS_INFORMATION child_{};
    HANDLE input_ = nullptr; // the writing end of a prompting program's input
};

TEST_P(ConsoleEvent, StopsTheJobClosesThePortAndSaysWhy)
{
    const TEventCase& c = GetParam();
    ASSERT_NO_FATAL_FAILURE(StartWriting(c.atPrompt));
    if (c.atPrompt) {
        // OK to the jumper's first two prompts: the chip is erased.
        for (const char* prompt : {load_text::kRunJumper, load_text::kProgJumper}) {
            ASSERT_TRUE(WaitForOutput(TTerminalFrontEnd::TerminalPrompt(prompt))) << prompt;
            DWORD written = 0;
            ASSERT_TRUE(WriteFile(input_, "\n", 1, &written, nullptr));
        }
        ASSERT_TRUE(WaitForOutput(TTerminalFrontEnd::TerminalPrompt(load_text::kReloadJumper)));
    } else {
        ASSERT_TRUE(WaitForOutput("Writing, please wait..."));
        std::this_thread::sleep_for(std::chrono::milliseconds(300)); // some words written
    }
    ASSERT_TRUE(DeliverConsoleEvent(child_.hProcess, c.event, c.status));

    const DWORD status = ExitStatus();
    const std::string said = ReadWhole(Path(L"err.txt"));
    ASSERT_NE(status, static_cast<DWORD>(STILL_ACTIVE)) << "the program did not end; it said: " << said;
    EXPECT_EQ(status, c.status) << said;
    EXPECT_NE(said.find(c.said), std::string::npos) << said;

    // The board saves its flash when its port is closed. Erased, then
    // while writing the first words of the table written, the rest not.
    const std::string flash = ReadWhole(Path(L"flash.bin"));
    ASSERT_EQ(flash.size(), 2048u) << "the port was not closed";
    EXPECT_EQ(flash.substr(flash.size() - 2), "\xFF\xFF") << "the whole table was written";
    if (c.atPrompt) {
        EXPECT_EQ(flash, std::string(2048, '\xFF')) << "not erased, or not saved";
    } else {
        EXPECT_NE(flash.substr(0, 2), "\xFF\xFF") << "nothing was written, or not saved";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Events, ConsoleEvent,
    ::testing::Values(
        TEventCase{"CtrlC", CTRL_C_EVENT, false, 130, "stopped by SIGINT: " + kPartlyWritten},
        TEventCase{"CtrlBreak", CTRL_BREAK_EVENT, false, 149, "stopped by SIGBREAK: " + kPartlyWritten},
        TEventCase{"ConsoleClosed", CTRL_CLOSE_EVENT, false, 129, "stopped by CTRL_CLOSE_EVENT: " + kPartlyWritten},
        TEventCase{"CtrlCAtAPrompt", CTRL_C_EVENT, true, 5, "cancelled: the chip is erased"},
        TEventCase{"CtrlBreakAtAPrompt", CTRL_BREAK_EVENT, true, 5, "cancelled: the chip is erased"},
        TEventCase{"ConsoleClosedAtAPrompt", CTRL_CLOSE_EVENT, true, 5, "cancelled: the chip is erased"}),
    [](const ::testing::TestParamInfo<TEventCase>& info) { return info.param.name; });

// An instruction that takes longer than Windows waits after a close (at a
// hold of 0.2 s a level, one instruction takes some 13 s): the program
// does not wait for it, but says what it could not do and ends with the
// console's status before Windows would end it without a word.
TEST_F(ConsoleEvent, AJobThatCannotStopInTimeIsEndedWithItsStatusAndSaysSo)
{
    ASSERT_NO_FATAL_FAILURE(StartWriting(false, L"200000"));
    std::this_thread::sleep_for(std::chrono::seconds(1)); // inside the first instructions
    const auto delivered = std::chrono::steady_clock::now();
    ASSERT_TRUE(DeliverConsoleEvent(child_.hProcess, CTRL_CLOSE_EVENT, 129));

    const DWORD status = ExitStatus();
    const auto took = std::chrono::steady_clock::now() - delivered;
    const std::string said = ReadWhole(Path(L"err.txt"));
    EXPECT_EQ(status, 129u) << said; // Windows' own end would be STATUS_CONTROL_C_EXIT
    EXPECT_LT(took, std::chrono::milliseconds(kCloseTimeoutMs)) << said;
    EXPECT_NE(said.find("tarnwick-cli: stopped by CTRL_CLOSE_EVENT: the job did not stop within 4 s; its port is "
                        "closed without its settings put back, and what the chip holds is not known\n"),
              std::string::npos)
        << said;
}

} // namespace

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    if (argc != 3) {
        fprintf(stderr, "usage: cli_console_events_tests.exe TARNWICK_CLI FIXTURES_DIR\n");
        return 64;
    }
    gCli = WinePath(argv[1]);
    gFixtures = WinePath(argv[2]);
    return RUN_ALL_TESTS();
}
