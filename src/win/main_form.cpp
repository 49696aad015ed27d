#include "main_form.h"

#include "control_ids.h"
#include "load_job.h"
#include "message_box.h"
#include "open_dialog.h"
#include "resource_ids.h"
#include "wide_text.h"
#include "window_layout.h"
#include "window_load.h"
#include "window_texts.h"

#include <commctrl.h>

#include <algorithm>
#include <cstdlib>
#include <stdexcept>
#include <utility>

namespace {

using window_layout::TControlPlace;

// What Windows class and style each control of the layout is made of.
struct TControlKind {
    std::string_view Name;
    const wchar_t* ClassName;
    DWORD Style;
    DWORD ExtendedStyle;
};

constexpr DWORD kChild = WS_CHILD | WS_VISIBLE;
const TControlKind kKinds[] = {
    {"Label3", WC_STATICW, kChild | SS_LEFT | SS_NOPREFIX, 0},
    {"Label1", WC_STATICW, kChild | SS_LEFT | SS_NOPREFIX, 0},
    {"GroupBox1", WC_BUTTONW, kChild | BS_GROUPBOX, WS_EX_TRANSPARENT},
    {"Label2", WC_STATICW, kChild | SS_LEFT | SS_NOPREFIX, 0},
    {"cbPort", WC_COMBOBOXW, kChild | WS_TABSTOP | WS_VSCROLL | CBS_DROPDOWNLIST, 0},
    // Read-only, no border, word wrap, no scroll bars.
    {"Memo1", WC_EDITW, kChild | WS_TABSTOP | ES_MULTILINE | ES_READONLY, 0},
    {"GroupBox2", WC_BUTTONW, kChild | BS_GROUPBOX, WS_EX_TRANSPARENT},
    {"EdtFile", WC_EDITW, kChild | WS_TABSTOP | ES_AUTOHSCROLL, WS_EX_CLIENTEDGE},
    // A speed button takes no focus.
    {"SpeedButton1", WC_BUTTONW, kChild | BS_PUSHBUTTON | BS_ICON, 0},
    {"GroupBox3", WC_BUTTONW, kChild | BS_GROUPBOX, WS_EX_TRANSPARENT},
    {"ProgressBar", PROGRESS_CLASSW, kChild, 0},
    {"BtnLoad", WC_BUTTONW, kChild | WS_TABSTOP | BS_PUSHBUTTON, 0},
    {"BitBtn2", WC_BUTTONW, kChild | WS_TABSTOP | BS_PUSHBUTTON, 0},
    // Along the bottom edge, no size grip: the window keeps its size.
    {"StatusBar", STATUSCLASSNAMEW, kChild, 0},
    // The distribution notice: empty and hidden.
    {"Label4", WC_STATICW, WS_CHILD | SS_LEFT, 0},
};

const TControlKind& KindOf(std::string_view name)
{
    for (const TControlKind& kind : kKinds)
        if (kind.Name == name) return kind;
    throw std::logic_error("no kind of control for " + std::string(name));
}

// The control's place within the window's client area: a control inside a
// frame sits at the frame's place plus its own.
RECT PlaceInWindow(const TControlPlace& place)
{
    RECT rect{place.Left, place.Top, place.Left + place.Width, place.Top + place.Height};
    if (const TControlPlace* frame = window_layout::FindControl(place.Parent)) OffsetRect(&rect, frame->Left, frame->Top);
    return rect;
}

// The drop-down list of the port choice: room for this many ports below
// the selection field, and a scroll bar for more.
constexpr int kPortsShownAtOnce = 8;
constexpr int kPortItemHeight = 13;

// MS Sans Serif 8 point at 96 dpi is 11 pixels high.
constexpr int kFontPixelsAt96Dpi = 11;

// A multi-line edit keeps the Tab key for itself; the read-only
// instructions pass it on, so that Tab moves to the next control.
LRESULT CALLBACK PassTabOn(HWND control, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR, DWORD_PTR)
{
    LRESULT result = DefSubclassProc(control, message, wParam, lParam);
    if (message == WM_GETDLGCODE) result &= ~(DLGC_WANTALLKEYS | DLGC_WANTTAB);
    return result;
}

// Enter in the file field does what the Load button would: a click of
// Load, which the window takes only while Load is enabled. The field keeps
// the key from the dialog handling, and the line-end character that would
// only beep.
LRESULT CALLBACK EnterClicksLoad(HWND control, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR, DWORD_PTR)
{
    if (message == WM_GETDLGCODE && wParam == VK_RETURN)
        return DefSubclassProc(control, message, wParam, lParam) | DLGC_WANTALLKEYS;
    if (message == WM_KEYDOWN && wParam == VK_RETURN) {
        const HWND window = GetParent(control);
        PostMessageW(window, WM_COMMAND, MAKEWPARAM(ControlId("BtnLoad"), BN_CLICKED),
                     reinterpret_cast<LPARAM>(GetDlgItem(window, ControlId("BtnLoad"))));
        return 0;
    }
    if (message == WM_CHAR && wParam == L'\r') return 0;
    return DefSubclassProc(control, message, wParam, lParam);
}

constexpr DWORD kWindowStyle = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;

void RegisterWindowClass(HINSTANCE instance)
{
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof(windowClass);
    windowClass.lpfnWndProc = DefWindowProcW;
    windowClass.hInstance = instance;
    windowClass.hIcon = static_cast<HICON>(LoadImageW(instance, MAKEINTRESOURCEW(IDI_TARNWICK), IMAGE_ICON,
                                                      GetSystemMetrics(SM_CXICON), GetSystemMetrics(SM_CYICON), 0));
    windowClass.hIconSm = static_cast<HICON>(LoadImageW(instance, MAKEINTRESOURCEW(IDI_TARNWICK), IMAGE_ICON,
                                                        GetSystemMetrics(SM_CXSMICON),
                                                        GetSystemMetrics(SM_CYSMICON), 0));
    windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    windowClass.lpszClassName = kMainWindowClass;
    if (!RegisterClassExW(&windowClass) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS)
        throw std::runtime_error("the window class could not be registered");
}

} // namespace

TMainForm::TMainForm(HINSTANCE instance, int dpi) : Instance(instance), Dpi(dpi)
{
    RegisterWindowClass(instance);
    if (Dpi <= 0) {
        const HDC screen = GetDC(nullptr);
        Dpi = GetDeviceCaps(screen, LOGPIXELSY);
        ReleaseDC(nullptr, screen);
    }

    RECT frame{0, 0, Scaled(window_layout::kClientWidth), Scaled(window_layout::kClientHeight)};
    AdjustWindowRectEx(&frame, kWindowStyle, FALSE, 0);
    Window = CreateWindowExW(0, kMainWindowClass, Wide(window_text::kCaption).c_str(), kWindowStyle, CW_USEDEFAULT,
                             CW_USEDEFAULT, frame.right - frame.left, frame.bottom - frame.top, nullptr, nullptr,
                             instance, nullptr);
    if (!Window) throw std::runtime_error("the window could not be made");
    SetWindowLongPtrW(Window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    SetWindowLongPtrW(Window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&TMainForm::WindowProc));
    CreateControls();
    FormCreate();
    // The control that has the focus when the window opens.
    FocusBeforeDeactivation = Control("cbPort");
    SetFocus(FocusBeforeDeactivation);
}

TMainForm::~TMainForm()
{
    if (Window) {
        SetWindowLongPtrW(Window, GWLP_USERDATA, 0);
        DestroyWindow(Window);
    }
    for (HICON picture : ButtonPictures)
        if (picture) DestroyIcon(picture);
    if (Font) DeleteObject(Font);
    if (HeadingFont) DeleteObject(HeadingFont);
    if (MemoFont) DeleteObject(MemoFont);
}

int TMainForm::Scaled(int pixels) const { return MulDiv(pixels, Dpi, USER_DEFAULT_SCREEN_DPI); }

HWND TMainForm::Control(std::string_view name) const
{
    return Controls.at(static_cast<std::size_t>(ControlId(name) - kFirstControlId));
}

std::wstring TMainForm::ControlText(std::string_view name) const
{
    const HWND control = Control(name);
    std::wstring text(static_cast<std::size_t>(GetWindowTextLengthW(control)) + 1, L'\0');
    text.resize(static_cast<std::size_t>(GetWindowTextW(control, text.data(), static_cast<int>(text.size()))));
    return text;
}

namespace {

HFONT CreateArial(int pixels, bool heading)
{
    return CreateFontW(-pixels, 0, 0, 0, heading ? FW_BOLD : FW_NORMAL, FALSE, heading, FALSE, DEFAULT_CHARSET,
                       OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH | FF_SWISS, L"Arial");
}

// The width of the widest instruction line in `font`, on one row.
int WidestInstructionLine(HFONT font)
{
    const HDC screen = GetDC(nullptr);
    const HGDIOBJ before = SelectObject(screen, font);
    int widest = 0;
    for (const char* line : window_text::kInstructionLines) {
        RECT rect{0, 0, 0, 0};
        const std::wstring text = Wide(line);
        DrawTextW(screen, text.c_str(), static_cast<int>(text.size()), &rect,
                  DT_CALCRECT | DT_SINGLELINE | DT_NOPREFIX | DT_EXPANDTABS);
        widest = std::max(widest, static_cast<int>(rect.right - rect.left));
    }
    SelectObject(screen, before);
    ReleaseDC(nullptr, screen);
    return widest;
}

// The height of a line of text in `font`.
int LineHeight(HFONT font)
{
    const HDC screen = GetDC(nullptr);
    const HGDIOBJ before = SelectObject(screen, font);
    RECT rect{0, 0, 0, 0};
    DrawTextW(screen, L"Xg", 2, &rect, DT_CALCRECT | DT_SINGLELINE | DT_NOPREFIX);
    SelectObject(screen, before);
    ReleaseDC(nullptr, screen);
    return rect.bottom - rect.top;
}

} // namespace

int TMainForm::FontHeight() const
{
    LOGFONTW font{};
    GetObjectW(Font, sizeof(font), &font);
    return font.lfHeight;
}

namespace {

// The height in pixels of the message boxes' text at `dpi`: the system's
// message font, which the system gives at the screen's dpi.
int MessageFontPixels(int dpi)
{
    NONCLIENTMETRICSW metrics{};
    metrics.cbSize = sizeof(metrics);
    if (!SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof(metrics), &metrics, 0)) return 0;
    const HDC screen = GetDC(nullptr);
    const int screenDpi = GetDeviceCaps(screen, LOGPIXELSY);
    ReleaseDC(nullptr, screen);
    return MulDiv(std::abs(static_cast<int>(metrics.lfMessageFont.lfHeight)), dpi, screenDpi);
}

} // namespace

// Arial has the metrics of MS Sans Serif and scales; every Windows has it,
// and Wine through Liberation Sans. Its size follows the dpi as the message
// boxes' text does, never smaller than the designed 11 pixels scaled down
// to whole pixels, and a pixel less for as long as a line would outgrow the
// labels' height. The instructions take the largest size up to that one at
// which their longest line still fits: each line stays on its own row, as
// the layout has them.
void TMainForm::ChooseFonts()
{
    const int memoText = Scaled(window_layout::FindControl("Memo1")->Width) - 2 * Scaled(1);
    const int labelHeight = Scaled(window_layout::FindControl("Label3")->Height);
    const int designed = kFontPixelsAt96Dpi * Dpi / USER_DEFAULT_SCREEN_DPI;
    int pixels = std::max(designed, MessageFontPixels(Dpi));
    Font = CreateArial(pixels, false);
    while (pixels > designed && LineHeight(Font) > labelHeight) {
        DeleteObject(Font);
        Font = CreateArial(--pixels, false);
    }
    HeadingFont = CreateArial(pixels, true);
    int memoPixels = pixels;
    MemoFont = CreateArial(memoPixels, false);
    while (memoPixels > kFontPixelsAt96Dpi && WidestInstructionLine(MemoFont) > memoText) {
        DeleteObject(MemoFont);
        MemoFont = CreateArial(--memoPixels, false);
    }
}

void TMainForm::CreateControls()
{
    ChooseFonts();
    SendMessageW(Window, WM_SETFONT, reinterpret_cast<WPARAM>(Font), FALSE);
    // The rows of the layout in order: their order is the Tab key's.
    for (std::size_t row = 0; row < Controls.size(); ++row) Controls[row] = CreateControl(row);

    using namespace window_text;
    SetWindowTextW(Control("Label3"), Wide(BannerText()).c_str());
    SetWindowTextW(Control("Label1"), Wide(kInstructionsHeading).c_str());
    SendMessageW(Control("Label1"), WM_SETFONT, reinterpret_cast<WPARAM>(HeadingFont), FALSE);
    SendMessageW(Control("Memo1"), WM_SETFONT, reinterpret_cast<WPARAM>(MemoFont), FALSE);
    SetWindowTextW(Control("Memo1"), Wide(InstructionText("\r\n")).c_str());
    SetWindowSubclass(Control("Memo1"), PassTabOn, 0, 0);
    // A narrow text margin, so that every instruction line shows on one row
    // of its own, as the lines are written.
    SendMessageW(Control("Memo1"), EM_SETMARGINS, EC_LEFTMARGIN | EC_RIGHTMARGIN, MAKELPARAM(Scaled(1), Scaled(1)));
    SetWindowTextW(Control("GroupBox1"), Wide(kCommunicationFrame).c_str());
    SetWindowTextW(Control("Label2"), Wide(kPortLabel).c_str());
    FillPortList();
    SetWindowSubclass(Control("EdtFile"), EnterClicksLoad, 0, 0);
    SetWindowTextW(Control("GroupBox2"), Wide(kFileFrame).c_str());
    SetWindowTextW(Control("GroupBox3"), Wide(kProgressFrame).c_str());
    SendMessageW(Control("ProgressBar"), PBM_SETRANGE32, 0, 100);
    SetWindowTextW(Control("BtnLoad"), Wide(kLoadButton).c_str());
    SetWindowTextW(Control("BitBtn2"), Wide(kQuitButton).c_str());
    // One part across the whole width: one text, read back with
    // WM_GETTEXT by anyone who asks.
    const int wholeWidth = -1;
    SendMessageW(Control("StatusBar"), SB_SETPARTS, 1, reinterpret_cast<LPARAM>(&wholeWidth));
    SetPictures();
    CreateToolTip();
}

HWND TMainForm::CreateControl(std::size_t row)
{
    const TControlPlace& place = window_layout::kControls[row];
    const TControlKind& kind = KindOf(place.Name);
    RECT rect = PlaceInWindow(place);
    if (place.Name == "cbPort") rect.bottom += Scaled(kPortsShownAtOnce * kPortItemHeight + 8);
    const HWND control = CreateWindowExW(
        kind.ExtendedStyle, kind.ClassName, L"", kind.Style, Scaled(rect.left), Scaled(rect.top),
        Scaled(rect.right - rect.left), Scaled(rect.bottom - rect.top), Window,
        reinterpret_cast<HMENU>(static_cast<INT_PTR>(kFirstControlId + static_cast<int>(row))), Instance, nullptr);
    if (!control) throw std::runtime_error("the control " + std::string(place.Name) + " could not be made");
    SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(Font), FALSE);
    return control;
}

// COM1 to COM4, then the machine's own ports with their adapters; the
// open list as wide as its longest entry, though the field keeps the width
// of the layout.
void TMainForm::FillPortList()
{
    const HWND list = Control("cbPort");
    const HDC dc = GetDC(list);
    const HGDIOBJ before = SelectObject(dc, Font);
    int widest = 0;
    for (const window_text::TPortChoice& port : window_text::PortChoices()) {
        const std::wstring label = Wide(port.Label);
        SendMessageW(list, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(label.c_str()));
        PortNames.push_back(port.Name);
        SIZE size{};
        GetTextExtentPoint32W(dc, label.c_str(), static_cast<int>(label.size()), &size);
        widest = std::max(widest, static_cast<int>(size.cx));
    }
    SelectObject(dc, before);
    ReleaseDC(list, dc);
    SendMessageW(list, CB_SETDROPPEDWIDTH, static_cast<WPARAM>(widest + GetSystemMetrics(SM_CXVSCROLL) + Scaled(8)), 0);
}

// Each button's picture beside its caption, 16 pixels square at 96 dpi.
void TMainForm::SetPictures()
{
    const std::pair<std::string_view, int> pictures[] = {
        {"BtnLoad", IDI_LOAD_PAGE}, {"BitBtn2", IDI_OPEN_DOOR}, {"SpeedButton1", IDI_OPEN_FOLDER}};
    for (std::size_t i = 0; i < ButtonPictures.size(); ++i) {
        ButtonPictures[i] = static_cast<HICON>(LoadImageW(Instance, MAKEINTRESOURCEW(pictures[i].second), IMAGE_ICON,
                                                          Scaled(16), Scaled(16), 0));
        SendMessageW(Control(pictures[i].first), BM_SETIMAGE, IMAGE_ICON,
                     reinterpret_cast<LPARAM>(ButtonPictures[i]));
    }
}

// The tooltips: the status line's, one tool over the whole status line,
// with no text (and so no tip) until there is something to say; and the
// folder button's.
void TMainForm::CreateToolTip()
{
    ToolTip = CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr, WS_POPUP | TTS_NOPREFIX | TTS_ALWAYSTIP,
                              CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, Window, nullptr, Instance,
                              nullptr);
    TTTOOLINFOW tool{};
    tool.cbSize = sizeof(tool);
    tool.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
    tool.hwnd = Window;
    tool.uId = reinterpret_cast<UINT_PTR>(Control("StatusBar"));
    tool.lpszText = ToolTipText.data();
    SendMessageW(ToolTip, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&tool));
    // The folder button's tip, which never changes.
    FolderTipText = Wide(window_text::kFolderButtonTip);
    tool.uId = reinterpret_cast<UINT_PTR>(Control("SpeedButton1"));
    tool.lpszText = FolderTipText.data();
    SendMessageW(ToolTip, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&tool));
}

void TMainForm::FormCreate()
{
    SendMessageW(Control("cbPort"), CB_SETCURSEL, 0, 0);
    SetWindowTextW(Control("EdtFile"), Wide(window_text::kNoFile).c_str());
}

void TMainForm::BitBtn2Click() { PostMessageW(Window, WM_CLOSE, 0, 0); }

void TMainForm::UseArguments(const std::vector<std::string>& arguments) { Loads.UseArguments(arguments); }

// The dialog starts in the folder of the file the field names, where that
// folder exists.
void TMainForm::SpeedButton1Click()
{
    const std::wstring folder = Wide(FolderOfFieldFile(Narrow(ControlText("EdtFile"))));
    if (const std::optional<std::wstring> chosen = ChooseHexFile(Window, folder))
        SetWindowTextW(Control("EdtFile"), chosen->c_str());
}

void TMainForm::BtnLoadClick()
{
    if (Loads.Running()) return; // one Load at a time
    RunLoadAlone();
    if (CloseAfterLoad) {
        DestroyWindow(Window);
        return;
    }
    if (QuitAfterLoad) {
        QuitAfterLoad = false;
        PostQuitMessage(QuitCode);
    }
}

void TMainForm::RunLoadAlone()
{
    const HWND focused = GetFocus();
    EnableIdleOnlyControls(false);
    const LRESULT choice = SendMessageW(Control("cbPort"), CB_GETCURSEL, 0, 0);
    const std::string port =
        choice >= 0 && static_cast<std::size_t>(choice) < PortNames.size() ? PortNames[choice] : std::string();
    if (const std::optional<TStatusShown> ended = Loads.Press(Narrow(ControlText("EdtFile")), port, *this)) {
        ShowStatus(*ended);
        SetProgress(0);
    }
    DropInputOfTheLoad();
    EnableIdleOnlyControls(true);
    if (focused && IsWindowEnabled(focused)) SetFocus(focused);
}

void TMainForm::EnableIdleOnlyControls(bool enabled)
{
    for (const char* name : window_text::kIdleOnlyControls) EnableWindow(Control(name), enabled);
}

// What was clicked or typed during the Load waits in the queue: it goes,
// unhandled, and so does a click that a program posted to a control
// meanwhile. Everything else waiting is handled as usual.
void TMainForm::DropInputOfTheLoad()
{
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE | PM_QS_INPUT)) {}
    while (PeekMessageW(&message, nullptr, BM_CLICK, BM_CLICK, PM_REMOVE)) {}
}

void TMainForm::OnCommand(int controlId, int notification)
{
    if (notification != BN_CLICKED) return;
    // A greyed button takes no click, however one reaches it.
    if (const HWND control = GetDlgItem(Window, controlId); control && !IsWindowEnabled(control)) return;
    if (controlId == ControlId("BtnLoad")) BtnLoadClick();
    else if (controlId == ControlId("BitBtn2")) BitBtn2Click();
    else if (controlId == ControlId("SpeedButton1")) SpeedButton1Click();
}

// A close request while a Load runs asks first: OK stops the Load, which
// closes the port on its way out, and the window closes after it; Cancel
// goes on with the Load. While a prompt of the Load stands, the prompt is
// answered first.
void TMainForm::OnClose()
{
    if (!Loads.Running()) {
        DestroyWindow(Window);
        return;
    }
    if (CloseAfterLoad || !IsWindowEnabled(Window)) return;
    if (!ShowMessageBox(Window, TBoxKind::Prompt, Wide(window_text::kCloseDuringLoadBox))) return;
    CloseAfterLoad = true;
    Loads.StopTheLoad();
}

LRESULT CALLBACK TMainForm::WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    auto* form = reinterpret_cast<TMainForm*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (!form) return DefWindowProcW(window, message, wParam, lParam);
    try {
        return form->HandleMessage(window, message, wParam, lParam);
    } catch (...) {
        if (!form->Escaped) form->Escaped = std::current_exception();
        PostQuitMessage(0);
        return 0;
    }
}

LRESULT TMainForm::HandleMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_COMMAND:
        OnCommand(LOWORD(wParam), HIWORD(wParam));
        return 0;
    case WM_CLOSE:
        OnClose();
        return 0;
    case WM_DESTROY:
        Window = nullptr;
        PostQuitMessage(0);
        return 0;
    case WM_ACTIVATE:
        // The control that had the focus gets it back with the window.
        if (LOWORD(wParam) == WA_INACTIVE) FocusBeforeDeactivation = GetFocus();
        else if (IsWindow(FocusBeforeDeactivation)) SetFocus(FocusBeforeDeactivation);
        return 0;
    case WM_CTLCOLORSTATIC:
        // The labels and the read-only instructions on the window's colour.
        SetBkColor(reinterpret_cast<HDC>(wParam), GetSysColor(COLOR_BTNFACE));
        return reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_BTNFACE));
    default:
        return DefWindowProcW(window, message, wParam, lParam);
    }
}

void TMainForm::RunMessageLoop()
{
    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        if (Window && IsDialogMessageW(Window, &message)) continue;
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    if (Escaped) std::rethrow_exception(std::exchange(Escaped, nullptr));
}

// Handles every message waiting in the queue, and returns when it is empty.
void TMainForm::ProcessMessages()
{
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        if (message.message == WM_QUIT) {
            QuitAfterLoad = true;
            QuitCode = static_cast<int>(message.wParam);
            return;
        }
        if (Window && IsDialogMessageW(Window, &message)) continue;
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
}

void TMainForm::PortOpenTried()
{
    for (int i = 0; i < kPumpsAfterOpen; ++i) ProcessMessages();
}

// Once the operator chose to close the window, the Load asks nothing more:
// every prompt is a Cancel.
bool TMainForm::Confirm(const std::string& prompt)
{
    return !CloseAfterLoad && ShowMessageBox(Window, TBoxKind::Prompt, Wide(prompt));
}

void TMainForm::Warn(const std::string& text) { ShowMessageBox(Window, TBoxKind::Warning, Wide(text)); }

void TMainForm::SetStatusText(const std::string& text) { ShowStatus(Loads.Status().Write(text)); }

void TMainForm::PortNotOpened(const std::string& statusText, const std::string& reason)
{
    ShowStatus(Loads.Status().PortNotOpened(statusText, reason));
}

void TMainForm::ChipFound(const std::string& description) { SetToolTip(Loads.Status().ChipFound(description)); }

void TMainForm::SetProgress(int position)
{
    SendMessageW(Control("ProgressBar"), PBM_SETPOS, static_cast<WPARAM>(position), 0);
    PaintAndStayResponsive(Control("ProgressBar"));
}

void TMainForm::ShowStatus(const TStatusShown& shown)
{
    SendMessageW(Control("StatusBar"), SB_SETTEXTW, 0, reinterpret_cast<LPARAM>(Wide(shown.Text).c_str()));
    SetToolTip(shown.ToolTip); // belongs to this text alone
    PaintAndStayResponsive(Control("StatusBar"));
}

void TMainForm::SetToolTip(const std::string& text)
{
    ToolTipText = Wide(text);
    TTTOOLINFOW tool{};
    tool.cbSize = sizeof(tool);
    tool.hwnd = Window;
    tool.uId = reinterpret_cast<UINT_PTR>(Control("StatusBar"));
    tool.lpszText = ToolTipText.data();
    SendMessageW(ToolTip, TTM_UPDATETIPTEXTW, 0, reinterpret_cast<LPARAM>(&tool));
}

// A Load keeps the message loop busy for up to minutes. The new value is
// painted at once, and the window goes on looking at its queue, so that
// Windows does not take it for hung, and takes a request to close it;
// other input stays queued, and is dropped when the Load is over.
void TMainForm::PaintAndStayResponsive(HWND changed)
{
    UpdateWindow(changed);
    MSG message;
    for (int i = 0; i < 16 && PeekMessageW(&message, nullptr, WM_PAINT, WM_PAINT, PM_REMOVE); ++i)
        DispatchMessageW(&message);
    TakeCloseRequests();
    PeekMessageW(&message, nullptr, 0, 0, PM_NOREMOVE);
}

// The close box and the title bar's menu are the frame's own mouse input,
// which ends in WM_CLOSE; a program may post WM_CLOSE itself.
void TMainForm::TakeCloseRequests()
{
    MSG message;
    while (Window && PeekMessageW(&message, Window, WM_NCMOUSEMOVE, WM_NCXBUTTONDBLCLK, PM_REMOVE))
        DispatchMessageW(&message);
    while (Window && PeekMessageW(&message, Window, WM_CLOSE, WM_CLOSE, PM_REMOVE)) DispatchMessageW(&message);
}
