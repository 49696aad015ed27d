#pragma once

#include <windows.h>

#include <string>

// The two kinds of message box the program shows, all captioned "Tarnwick"
// and modal to the window `owner`.
enum class TBoxKind {
    Prompt,  // OK and Cancel, OK the default, no icon
    Warning, // OK alone, warning icon
};

// Shows the box and waits for the operator; true for OK. Escape and the
// close box answer Cancel on a prompt.
bool ShowMessageBox(HWND owner, TBoxKind kind, const std::wstring& text);
