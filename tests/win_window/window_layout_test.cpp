// The window laid out at 96, 120 and 144 dots per inch (100, 125 and 150 %
// scaling), built in this program's own process: every text fits its
// control as DrawText measures it in the control's own font, and the
// instructions keep their seven rows.

#include "control_ids.h"
#include "main_form.h"
#include "wide_text.h"
#include "window_layout.h"
#include "window_texts.h"

#include <windows.h>
#include <commctrl.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

SIZE TextSize(HWND control, const std::wstring& text)
{
    const HDC dc = GetDC(control);
    const HGDIOBJ before = SelectObject(dc, reinterpret_cast<HGDIOBJ>(SendMessageW(control, WM_GETFONT, 0, 0)));
    RECT rect{0, 0, 0, 0};
    DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &rect, DT_CALCRECT | DT_SINGLELINE | DT_NOPREFIX);
    SelectObject(dc, before);
    ReleaseDC(control, dc);
    return {rect.right - rect.left, rect.bottom - rect.top};
}

RECT ClientOf(HWND control)
{
    RECT rect{};
    GetClientRect(control, &rect);
    return rect;
}

std::wstring TextOf(HWND control)
{
    std::wstring text(static_cast<std::size_t>(GetWindowTextLengthW(control)) + 1, L'\0');
    text.resize(static_cast<std::size_t>(GetWindowTextW(control, text.data(), static_cast<int>(text.size()))));
    return text;
}

// The height of the message boxes' text at `dpi`: the system's message
// font, given at the screen's dpi, scaled.
int MessageBoxFontPixels(int dpi)
{
    NONCLIENTMETRICSW metrics{};
    metrics.cbSize = sizeof(metrics);
    EXPECT_TRUE(SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof(metrics), &metrics, 0));
    const HDC screen = GetDC(nullptr);
    const int screenDpi = GetDeviceCaps(screen, LOGPIXELSY);
    ReleaseDC(nullptr, screen);
    return MulDiv(std::abs(static_cast<int>(metrics.lfMessageFont.lfHeight)), dpi, screenDpi);
}

class LayoutAtDpi : public ::testing::TestWithParam<int> {
protected:
    void SetUp() override
    {
        const INITCOMMONCONTROLSEX controls{sizeof(INITCOMMONCONTROLSEX), ICC_WIN95_CLASSES | ICC_STANDARD_CLASSES};
        InitCommonControlsEx(&controls);
    }
    int Scaled(int pixels) const { return MulDiv(pixels, GetParam(), USER_DEFAULT_SCREEN_DPI); }
};

TEST_P(LayoutAtDpi, EveryTextFitsItsControl)
{
    const TMainForm form(GetModuleHandleW(nullptr), GetParam());
    ASSERT_NE(form.Handle(), nullptr);
    const HWND main = form.Handle();
    const auto control = [&](std::string_view name) { return GetDlgItem(main, ControlId(name)); };
    const RECT client = ClientOf(main);
    EXPECT_EQ(client.right, Scaled(window_layout::kClientWidth));
    EXPECT_EQ(client.bottom, Scaled(window_layout::kClientHeight));
    // The font follows the dpi as the message boxes' text does, and never
    // falls below the designed 11 pixels scaled; whether each text still
    // fits is measured below.
    EXPECT_GE(-form.FontHeight(), 11 * GetParam() / USER_DEFAULT_SCREEN_DPI);
    EXPECT_GE(-form.FontHeight(), std::min(MessageBoxFontPixels(GetParam()), Scaled(13) - 2));
    for (const char* name : {"Label3", "Label1", "Label2"}) {
        SCOPED_TRACE(name);
        const SIZE text = TextSize(control(name), TextOf(control(name)));
        const RECT room = ClientOf(control(name));
        EXPECT_LE(text.cx, room.right) << Narrow(TextOf(control(name)));
        EXPECT_LE(text.cy, room.bottom);
    }
    // A frame's title sits a few pixels in from its corner.
    for (const char* name : {"GroupBox1", "GroupBox2", "GroupBox3"}) {
        SCOPED_TRACE(name);
        EXPECT_LE(TextSize(control(name), TextOf(control(name))).cx + Scaled(20), ClientOf(control(name)).right);
    }
    // The caption beside its 16-pixel picture, inside the button's edges.
    for (const char* name : {"BtnLoad", "BitBtn2"}) {
        SCOPED_TRACE(name);
        const SIZE text = TextSize(control(name), TextOf(control(name)));
        const RECT room = ClientOf(control(name));
        EXPECT_LE(text.cx + Scaled(16) + Scaled(4) + 4 * GetSystemMetrics(SM_CXEDGE), room.right);
        EXPECT_LE(text.cy + 2 * GetSystemMetrics(SM_CYEDGE), room.bottom);
    }
    {
        SCOPED_TRACE("EdtFile");
        RECT shown{};
        SendMessageW(control("EdtFile"), EM_GETRECT, 0, reinterpret_cast<LPARAM>(&shown));
        const SIZE text = TextSize(control("EdtFile"), Wide(window_text::kNoFile));
        EXPECT_LE(text.cx, shown.right - shown.left);
        EXPECT_LE(text.cy, shown.bottom - shown.top);
    }
    {
        SCOPED_TRACE("cbPort");
        COMBOBOXINFO combo{};
        combo.cbSize = sizeof(combo);
        ASSERT_TRUE(GetComboBoxInfo(control("cbPort"), &combo));
        for (const char* port : window_text::kPortNames) {
            const SIZE text = TextSize(control("cbPort"), Wide(port));
            EXPECT_LE(text.cx, combo.rcItem.right - combo.rcItem.left) << port;
            EXPECT_LE(text.cy, combo.rcItem.bottom - combo.rcItem.top) << port;
        }
    }
    {
        SCOPED_TRACE("Memo1");
        const HWND memo = control("Memo1");
        EXPECT_EQ(SendMessageW(memo, EM_GETLINECOUNT, 0, 0), 7) << "a line wrapped";
        RECT shown{};
        SendMessageW(memo, EM_GETRECT, 0, reinterpret_cast<LPARAM>(&shown));
        for (const char* line : window_text::kInstructionLines)
            EXPECT_LE(TextSize(memo, Wide(line)).cx, shown.right - shown.left) << line;
        // The last row ends inside the control.
        const std::wstring all = TextOf(memo);
        const LRESULT last = SendMessageW(memo, EM_POSFROMCHAR, all.size() - 1, 0);
        const int lastTop = static_cast<short>(HIWORD(last));
        EXPECT_LE(lastTop + TextSize(memo, L"Xg").cy, shown.bottom);
    }
    {
        SCOPED_TRACE("StatusBar");
        const HWND status = control("StatusBar");
        const SIZE widest = TextSize(status, L"Difference at word address ffff: In chip: ffff, should be: ffff");
        EXPECT_LE(widest.cx + Scaled(8), ClientOf(status).right);
        EXPECT_LE(widest.cy, ClientOf(status).bottom);
    }
}

INSTANTIATE_TEST_SUITE_P(Scaling, LayoutAtDpi, ::testing::Values(96, 120, 144),
                         [](const ::testing::TestParamInfo<int>& info) { return std::to_string(info.param) + "Dpi"; });

} // namespace
