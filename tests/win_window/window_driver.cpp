#include "window_driver.h"

#include "control_ids.h"

#include <commctrl.h>

#include <algorithm>
#include <stdexcept>
#include <thread>

namespace windriver {

std::wstring WinePath(const std::string& unixPath)
{
    std::wstring path = L"Z:" + Wide(unixPath);
    for (wchar_t& c : path)
        if (c == L'/') c = L'\\';
    return path;
}

bool WaitFor(const std::function<bool()>& condition, std::chrono::milliseconds limit)
{
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}

std::wstring WindowText(HWND window)
{
    wchar_t text[4096] = {};
    DWORD_PTR length = 0;
    if (!SendMessageTimeoutW(window, WM_GETTEXT, std::size(text), reinterpret_cast<LPARAM>(text), SMTO_ABORTIFHUNG,
                             10000, &length))
        return L"(no answer)";
    return std::wstring(text, std::min<std::size_t>(length, std::size(text) - 1));
}

std::wstring ClassName(HWND window)
{
    wchar_t name[256] = {};
    GetClassNameW(window, name, static_cast<int>(std::size(name)));
    return name;
}

TTarnwickProcess::TTarnwickProcess(const std::wstring& exePath)
{
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    std::wstring commandLine = L"\"" + exePath + L"\"";
    if (!CreateProcessW(exePath.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                        &info_))
        throw std::runtime_error("cannot start " + Narrow(exePath));
    memoryAccess_ = OpenProcess(PROCESS_VM_OPERATION | PROCESS_VM_READ | PROCESS_VM_WRITE, FALSE, info_.dwProcessId);
    WaitForInputIdle(info_.hProcess, 30000);
}

TTarnwickProcess::~TTarnwickProcess()
{
    if (HWND main = MainWindow()) PostMessageW(main, WM_CLOSE, 0, 0);
    if (WaitForSingleObject(info_.hProcess, 30000) != WAIT_OBJECT_0) TerminateProcess(info_.hProcess, 1);
    if (memoryAccess_) CloseHandle(memoryAccess_);
    CloseHandle(info_.hThread);
    CloseHandle(info_.hProcess);
}

bool TTarnwickProcess::HasEnded(DWORD waitMs) const
{
    return WaitForSingleObject(info_.hProcess, waitMs) == WAIT_OBJECT_0;
}

namespace {

struct TSearch {
    DWORD process;
    const wchar_t* className;
    HWND owner; // null: any
    HWND found = nullptr;
};

BOOL CALLBACK Visit(HWND window, LPARAM data)
{
    auto& search = *reinterpret_cast<TSearch*>(data);
    DWORD process = 0;
    GetWindowThreadProcessId(window, &process);
    if (process != search.process || ClassName(window) != search.className) return TRUE;
    if (search.owner && GetWindow(window, GW_OWNER) != search.owner) return TRUE;
    search.found = window;
    return FALSE;
}

} // namespace

HWND TTarnwickProcess::OwnedWindow(const wchar_t* className, HWND owner) const
{
    TSearch search{info_.dwProcessId, className, owner};
    EnumWindows(Visit, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

HWND TTarnwickProcess::MainWindow() const
{
    const HWND main = OwnedWindow(kMainWindowClass, nullptr);
    return main && IsWindowVisible(main) ? main : nullptr;
}

HWND TTarnwickProcess::Control(std::string_view name) const
{
    const int id = ControlId(name);
    if (!id) throw std::logic_error("no control " + std::string(name));
    return GetDlgItem(MainWindow(), id);
}

HWND TTarnwickProcess::DialogShown(const std::wstring& title) const
{
    const HWND main = MainWindow();
    if (!main) return nullptr;
    const HWND dialog = OwnedWindow(L"#32770", main);
    return dialog && IsWindowVisible(dialog) && WindowText(dialog) == title ? dialog : nullptr;
}

HWND TTarnwickProcess::WaitForMessageBox() const
{
    HWND box = nullptr;
    WaitFor([&] { return (box = MessageBoxShown()) != nullptr; });
    return box;
}

std::vector<int> TTarnwickProcess::BoxButtons(HWND box) const
{
    std::vector<int> ids;
    for (HWND child = GetWindow(box, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT))
        if (ClassName(child) == L"Button" && IsWindowVisible(child)) ids.push_back(GetDlgCtrlID(child));
    return ids;
}

std::wstring TTarnwickProcess::BoxText(HWND box) const
{
    for (HWND child = GetWindow(box, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
        if (ClassName(child) != L"Static") continue;
        if ((GetWindowLongW(child, GWL_STYLE) & SS_TYPEMASK) == SS_ICON) continue;
        if (std::wstring text = WindowText(child); !text.empty()) return text;
    }
    return {};
}

bool TTarnwickProcess::BoxHasIcon(HWND box) const
{
    for (HWND child = GetWindow(box, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT))
        if (ClassName(child) == L"Static" && (GetWindowLongW(child, GWL_STYLE) & SS_TYPEMASK) == SS_ICON &&
            IsWindowVisible(child) && SendMessageW(child, STM_GETICON, 0, 0))
            return true;
    return false;
}

void TTarnwickProcess::Click(HWND button) const { PostMessageW(button, BM_CLICK, 0, 0); }

bool TTarnwickProcess::Answer(HWND box, int id) const
{
    Click(GetDlgItem(box, id));
    return WaitFor([&] { return !IsWindow(box) || !IsWindowVisible(box); });
}

// A tooltip's text comes back only into memory of the window's own
// process: the driver lends it a block there and reads it back.
std::wstring TTarnwickProcess::RemoteToolText(HWND toolTip, HWND control) const
{
    constexpr std::size_t kChars = 2048;
    const std::size_t header = sizeof(TTTOOLINFOW);
    const std::size_t size = header + kChars * sizeof(wchar_t);
    auto* remote = static_cast<std::uint8_t*>(
        VirtualAllocEx(memoryAccess_, nullptr, size, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE));
    if (!remote) throw std::runtime_error("no memory in the window's process");
    std::vector<std::uint8_t> local(size, 0);
    WriteProcessMemory(memoryAccess_, remote, local.data(), size, nullptr);
    TTTOOLINFOW tool{};
    tool.cbSize = sizeof(tool);
    tool.hwnd = MainWindow();
    tool.uId = reinterpret_cast<UINT_PTR>(control);
    tool.lpszText = reinterpret_cast<wchar_t*>(remote + header);
    WriteProcessMemory(memoryAccess_, remote, &tool, sizeof(tool), nullptr);
    SendMessageTimeoutW(toolTip, TTM_GETTEXTW, kChars, reinterpret_cast<LPARAM>(remote), SMTO_ABORTIFHUNG, 10000,
                        nullptr);
    ReadProcessMemory(memoryAccess_, remote + header, local.data(), kChars * sizeof(wchar_t), nullptr);
    VirtualFreeEx(memoryAccess_, remote, 0, MEM_RELEASE);
    const auto* text = reinterpret_cast<const wchar_t*>(local.data());
    return std::wstring(text, wcsnlen(text, kChars - 1));
}

std::wstring TTarnwickProcess::StatusText() const
{
    return WindowText(Control("StatusBar"));
}

std::wstring TTarnwickProcess::ToolTipOf(std::string_view name) const
{
    const HWND tip = OwnedWindow(TOOLTIPS_CLASSW, MainWindow());
    if (!tip) return L"(no tooltip window)";
    return RemoteToolText(tip, Control(name));
}

} // namespace windriver
