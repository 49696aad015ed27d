#include "message_box.h"

#include "wide_text.h"
#include "window_texts.h"

bool ShowMessageBox(HWND owner, TBoxKind kind, const std::wstring& text)
{
    const UINT flags = kind == TBoxKind::Prompt ? MB_OKCANCEL : MB_OK | MB_ICONWARNING;
    return MessageBoxW(owner, text.c_str(), Wide(window_text::kCaption).c_str(), flags | MB_APPLMODAL) == IDOK;
}
