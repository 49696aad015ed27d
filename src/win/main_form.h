#pragma once

#include "load_front_end.h"
#include "status_line.h"
#include "timerfuncs.h"
#include "window_layout.h"
#include "window_load.h"

#include <windows.h>

#include <array>
#include <exception>
#include <string>
#include <string_view>
#include <vector>

// Tarnwick's one window on Windows, made of Windows' own controls: the
// port choice, the file name, Load and Quit, the progress bar, the status
// line with its tooltip and the instructions. It keeps the calibrated delay
// from one Load to the next, runs each Load as a job, and answers the job
// with message boxes, the status line and the progress bar. While a Load
// runs, Load, Quit and the controls that name what it works with are
// disabled, and input given to them then is dropped.
class TMainForm final : public TLoadFrontEnd {
public:
    // Lays the window out for `dpi` dots per inch; 0: the screen's.
    explicit TMainForm(HINSTANCE instance, int dpi = 0);
    ~TMainForm();
    TMainForm(const TMainForm&) = delete;
    TMainForm& operator=(const TMainForm&) = delete;

    HWND Handle() const { return Window; }
    // The height of the window's font in pixels, negative as Windows gives
    // a character height; the instructions' may be a pixel or two less.
    int FontHeight() const;
    // The program's command line (--hold-us), read once at start.
    void UseArguments(const std::vector<std::string>& arguments);
    // Runs the message loop until the window is closed. Throws what escaped
    // one of the window's handlers, once the loop has ended.
    void RunMessageLoop();

    // The status line and the progress bar show a new value at once, even
    // while a Load keeps the message loop from running.
    void SetStatusText(const std::string& text) override;
    void SetProgress(int position) override;
    // The job's questions, answered with message boxes.
    bool Confirm(const std::string& prompt) override;
    void Warn(const std::string& text) override;
    // "Unable to open COMn" and the reason on the status line, the reason
    // in its tooltip too.
    void PortNotOpened(const std::string& statusText, const std::string& reason) override;
    // Lets the window repaint where the first prompt covered it.
    void PortOpenTried() override;
    // The chip stands in the status line's tooltip for the rest of the Load.
    void ChipFound(const std::string& description) override;

private:
    static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT HandleMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    void OnCommand(int controlId, int notification);
    void OnClose();
    void RunLoadAlone();
    void EnableIdleOnlyControls(bool enabled);
    void DropInputOfTheLoad();

    // The window's handlers, named after their control and event.
    void FormCreate();        // COM1 and the placeholder
    void BitBtn2Click();      // Quit
    void SpeedButton1Click(); // the folder button beside the file field
    void BtnLoadClick();      // Load: hands the Load to the job

    void CreateControls();
    HWND CreateControl(std::size_t row);
    void SetPictures();
    void FillPortList();
    void ChooseFonts();
    void CreateToolTip();
    int Scaled(int pixels) const;
    HWND Control(std::string_view name) const;
    std::wstring ControlText(std::string_view name) const;

    void ShowStatus(const TStatusShown& shown);
    void SetToolTip(const std::string& text);
    void PaintAndStayResponsive(HWND changed);
    void TakeCloseRequests();
    void ProcessMessages();

    HINSTANCE Instance;
    HWND Window = nullptr;
    HWND ToolTip = nullptr;
    std::array<HWND, window_layout::kControls.size()> Controls{}; // in the layout table's order
    int Dpi = USER_DEFAULT_SCREEN_DPI;
    HFONT Font = nullptr;
    HFONT HeadingFont = nullptr;
    HFONT MemoFont = nullptr; // the instructions'
    std::array<HICON, 3> ButtonPictures{};
    HWND FocusBeforeDeactivation = nullptr;
    std::wstring ToolTipText;
    std::wstring FolderTipText;

    // What the port list offers, in its order: the names the Load opens.
    std::vector<std::string> PortNames;

    // The Load button's job, the calibrated delay and the status line's
    // state, shared with the Qt window.
    TLoadButton Loads;
    // The operator chose to close the window during a Load: it closes once
    // the Load is over.
    bool CloseAfterLoad = false;
    // A quit request taken while a Load pumped messages, passed on after it.
    bool QuitAfterLoad = false;
    int QuitCode = 0;
    // An exception that escaped a handler: it must not unwind through
    // Windows' own frames, so the loop ends and throws it.
    std::exception_ptr Escaped;
};
