// The operator of the Windows screenshot (scripts/screenshot-windows.sh):
// starts tarnwick.exe, names the file, presses Load, answers the three
// prompts with OK and, when the writing pass is about half way, writes the
// window's place on the screen into MARK_FILE and waits until the script
// deletes it (the picture is taken in between). Then it quits the window.
//
//   screenshot_operator.exe TARNWICK_EXE HEX_FILE MARK_FILE   (Linux paths)

#include "window_driver.h"

#include <commctrl.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>

using namespace windriver;

namespace {

int Fail(const char* what)
{
    std::fprintf(stderr, "screenshot_operator: %s\n", what);
    return 1;
}

bool AnswerOk(const TTarnwickProcess& app)
{
    const HWND box = app.WaitForMessageBox();
    return box && app.Answer(box, IDOK);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 4) return Fail("usage: screenshot_operator.exe TARNWICK_EXE HEX_FILE MARK_FILE");
    const std::filesystem::path mark(WinePath(argv[3]));
    TTarnwickProcess app(WinePath(argv[1]));
    if (!WaitFor([&] { return app.MainWindow() != nullptr; })) return Fail("the window did not show");
    SendMessageW(app.Control("EdtFile"), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(WinePath(argv[2]).c_str()));
    app.Click("BtnLoad");
    for (int box = 0; box < 3; ++box)
        if (!AnswerOk(app)) return Fail("a prompt did not come or did not go");

    const HWND bar = app.Control("ProgressBar");
    const bool halfWay = WaitFor(
        [&] { return WindowText(app.Control("StatusBar")).rfind(L"Writing, please wait...", 0) == 0 &&
                     SendMessageW(bar, PBM_GETPOS, 0, 0) >= 48; },
        std::chrono::minutes(3));
    if (!halfWay) return Fail("the writing pass did not reach the middle");
    RECT rect;
    GetWindowRect(app.MainWindow(), &rect);
    std::ofstream(mark) << rect.left << ' ' << rect.top << ' ' << rect.right - rect.left << ' '
                        << rect.bottom - rect.top << '\n';
    WaitFor([&] { return !std::filesystem::exists(mark); }, std::chrono::minutes(1));
    return 0; // the window is closed as `app` goes, once the Load is over
}
