#pragma once

#include "window_layout.h"

#include <string_view>

// The Windows window's class and its controls' ids: each control's id is
// its row in the shared layout table, counted from kFirstControlId. Tests
// that drive the window from another program find the controls by them.
inline constexpr wchar_t kMainWindowClass[] = L"TTarnwickMainForm";
inline constexpr int kFirstControlId = 100;

// The id of the control called `name`; 0 for a name not in the table.
constexpr int ControlId(std::string_view name)
{
    for (std::size_t row = 0; row < window_layout::kControls.size(); ++row)
        if (window_layout::kControls[row].Name == name) return kFirstControlId + static_cast<int>(row);
    return 0;
}
