#pragma once

// Drives tarnwick.exe from another program, as Windows lets one program
// work another's windows: finds the window and its controls, reads them,
// clicks its buttons and answers its message boxes by their text. No
// pixel places, no keystrokes: every control is found by its id.

#include "wide_text.h"

#include <windows.h>

#include <chrono>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace windriver {

// A Linux path as Wine's drive Z: names it.
std::wstring WinePath(const std::string& unixPath);
// The window's own conversions, so that both sides agree on every name.
using ::Narrow;
using ::Wide;

// Polls `condition` until it holds or `limit` has passed; true when it held.
// The limit catches a hang, it measures nothing.
bool WaitFor(const std::function<bool()>& condition,
             std::chrono::milliseconds limit = std::chrono::seconds(60));

// The text of `window` as WM_GETTEXT gives it.
std::wstring WindowText(HWND window);
std::wstring ClassName(HWND window);

// tarnwick.exe, started with the environment the driver has, and ended
// (the window closed, then the process waited for) when this goes.
class TTarnwickProcess {
public:
    explicit TTarnwickProcess(const std::wstring& exePath);
    ~TTarnwickProcess();
    TTarnwickProcess(const TTarnwickProcess&) = delete;
    TTarnwickProcess& operator=(const TTarnwickProcess&) = delete;

    DWORD Id() const { return info_.dwProcessId; }
    // The main window; null until it shows.
    HWND MainWindow() const;
    HWND Control(std::string_view name) const;
    // The message box the window shows now; null when none.
    HWND MessageBoxShown() const { return DialogShown(L"Tarnwick"); }
    // A dialog of the window titled `title`, shown now; null when none.
    HWND DialogShown(const std::wstring& title) const;
    // Waits for the next box and returns it; null when none came.
    HWND WaitForMessageBox() const;

    // Texts that only the window's own process can hand out.
    std::wstring StatusText() const;
    std::wstring StatusToolTip() const { return ToolTipOf("StatusBar"); }
    // The tooltip's text over the control called `name`.
    std::wstring ToolTipOf(std::string_view name) const;
    // The ids of the buttons of `box` (IDOK, IDCANCEL) and its text.
    std::vector<int> BoxButtons(HWND box) const;
    std::wstring BoxText(HWND box) const;
    bool BoxHasIcon(HWND box) const;

    // Clicks a button of the window or of a box (BM_CLICK, posted: the
    // click may start a Load that only ends after more boxes).
    void Click(HWND button) const;
    void Click(std::string_view name) const { Click(Control(name)); }
    // Answers `box` with its button `id` and waits until it has gone.
    bool Answer(HWND box, int id) const;

    bool HasEnded(DWORD waitMs = 0) const;

private:
    HWND OwnedWindow(const wchar_t* className, HWND owner) const;
    std::wstring RemoteToolText(HWND toolTip, HWND control) const;

    PROCESS_INFORMATION info_{};
    HANDLE memoryAccess_ = nullptr;
};

} // namespace windriver
