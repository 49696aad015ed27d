// Tarnwick for Windows: writes an Intel HEX file into the flash of a classic
// AVR chip over the modem lines of a serial port, and reads it back to
// verify it. The window of Windows' own controls over the same Load job as
// the command line.

#include "main_form.h"
#include "message_box.h"
#include "wide_text.h"

#include <windows.h>
#include <commctrl.h>
#include <shellapi.h>

#include <exception>
#include <string>
#include <vector>

namespace {

// The program's command line, each argument as UTF-8.
std::vector<std::string> ProgramArguments()
{
    int count = 0;
    wchar_t** words = CommandLineToArgvW(GetCommandLineW(), &count);
    std::vector<std::string> arguments;
    for (int i = 0; words && i < count; ++i) arguments.push_back(Narrow(words[i]));
    LocalFree(words);
    return arguments;
}

// Runs the window. A std::exception escaping it is shown in a warning box;
// the program's exit code is 0 either way.
int RunGuarded(HINSTANCE instance, int show)
{
    try {
        const INITCOMMONCONTROLSEX controls{sizeof(INITCOMMONCONTROLSEX),
                                            ICC_STANDARD_CLASSES | ICC_BAR_CLASSES | ICC_PROGRESS_CLASS |
                                                ICC_WIN95_CLASSES};
        InitCommonControlsEx(&controls);
        TMainForm form(instance);
        form.UseArguments(ProgramArguments());
        ShowWindow(form.Handle(), show);
        UpdateWindow(form.Handle());
        form.RunMessageLoop();
    } catch (const std::exception& error) {
        ShowMessageBox(nullptr, TBoxKind::Warning, Wide(error.what()));
    }
    return 0;
}

} // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int show) { return RunGuarded(instance, show); }
