#pragma once

#include <array>
#include <string_view>

// Where the window's controls sit, in pixels at 96 dots per inch, each
// within its parent's client area; the window's client area is 485 x 358.
// The Qt window has the same places in its form (main_form.ui, checked by
// its tests); the Windows window builds itself from this table, in this
// order, which is also the order of the Tab key among the controls that
// take the focus.
namespace window_layout {

struct TControlPlace {
    std::string_view Name;
    std::string_view Parent; // "TMainForm" for the window itself
    int Left, Top, Width, Height;
    bool TakesFocus; // a stop of the Tab key
};

inline constexpr int kClientWidth = 485;
inline constexpr int kClientHeight = 358;

inline constexpr std::array<TControlPlace, 15> kControls = {{
    {"Label3", "TMainForm", 8, 8, 267, 13, false},
    {"Label1", "TMainForm", 8, 48, 67, 13, false},
    {"GroupBox1", "TMainForm", 0, 192, 129, 57, false},
    // Wider than designed (22): the colon of "Port:" ends in the 23rd column
    // in an 11-pixel Arial, and the Windows window's text grows with the
    // dpi as its message boxes' text does; the label ends a pixel before
    // the port list.
    {"Label2", "GroupBox1", 8, 24, 28, 13, false},
    {"cbPort", "GroupBox1", 37, 21, 76, 21, true},
    {"Memo1", "TMainForm", 8, 72, 465, 113, true},
    {"GroupBox2", "TMainForm", 136, 192, 345, 57, false},
    {"EdtFile", "GroupBox2", 8, 21, 297, 21, true},
    {"SpeedButton1", "GroupBox2", 312, 21, 23, 22, false},
    {"GroupBox3", "TMainForm", 136, 251, 345, 46, false},
    {"ProgressBar", "GroupBox3", 16, 20, 313, 16, false},
    {"BtnLoad", "TMainForm", 24, 264, 75, 25, true},
    {"BitBtn2", "TMainForm", 200, 304, 75, 25, true},
    {"StatusBar", "TMainForm", 0, 339, 485, 19, false},
    {"Label4", "TMainForm", 0, 0, 0, 0, false}, // the distribution notice: empty and hidden
}};

// The controls that the Tab key visits, in its order.
inline constexpr std::array<std::string_view, 5> kTabOrder = {"cbPort", "Memo1", "EdtFile", "BtnLoad", "BitBtn2"};

// The place of the control called `name`; null for a name not in the table.
constexpr const TControlPlace* FindControl(std::string_view name)
{
    for (const TControlPlace& place : kControls)
        if (place.Name == name) return &place;
    return nullptr;
}

} // namespace window_layout
