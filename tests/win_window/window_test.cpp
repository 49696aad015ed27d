// tarnwick.exe under Wine, worked from this program as an operator would
// work it: its controls and texts, whole Loads on the simulated board, a
// Cancel at each prompt, a file that cannot be read, a port that cannot be
// opened. The port is watched from outside through the line trace, which
// the window's Load keeps open exactly as long as it holds the port.
//
//   window_tests.exe TARNWICK_EXE FIXTURES_DIR [gtest options]   (Linux paths)

#include "window_driver.h"

#include "avr_chips.h"
#include "build_info.h"
#include "control_ids.h"
#include "hex_decode.h"
#include "load_job.h"
#include "port_opener.h"
#include "scratch_files.h"
#include "sim/simulated_chips.h"
#include "window_layout.h"
#include "window_texts.h"

#include <commctrl.h>
#include <dlgs.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>

namespace {

using namespace windriver;
namespace fs = std::filesystem;

std::string gTarnwickExe; // Linux paths, from the command line
std::string gFixtures;

// Each test's own folder, the simulated boards' flash files and the trace in
// it, named to tarnwick.exe through the environment it inherits.
class WindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        scratch_ = std::make_unique<ScratchFolder>("tarnwick-window");
        folder_ = scratch_->Path();
        for (int n = 1; n <= 4; ++n) SetPortTarget(n, "sim:" + Flash(n).string());
        SetEnvironmentVariableW(L"TARNWICK_TRACE", Trace().wstring().c_str());
        SetEnvironmentVariableW(L"TARNWICK_HOLD_US", nullptr);
    }
    void TearDown() override
    {
        app_.reset();
        scratch_.reset();
    }

    static void SetPortTarget(int n, const std::string& target)
    {
        SetEnvironmentVariableW((L"TARNWICK_COM" + std::to_wstring(n)).c_str(), Wide(target).c_str());
    }
    fs::path Flash(int n) const { return folder_ / ("flash" + std::to_string(n) + ".bin"); }
    fs::path Trace() const { return folder_ / "trace.vcd"; }
    static std::string Fixture(const std::string& name) { return Narrow(WinePath(gFixtures + "/" + name)); }

    TTarnwickProcess& Start()
    {
        app_ = std::make_unique<TTarnwickProcess>(WinePath(gTarnwickExe));
        EXPECT_TRUE(WaitFor([&] { return app_->MainWindow() != nullptr; })) << "the window did not show";
        return *app_;
    }

    // The Load holds the port, and with it the trace, which no one else may
    // then open alone.
    bool PortHeld() const
    {
        const HANDLE file =
            CreateFileW(Trace().wstring().c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
        if (file == INVALID_HANDLE_VALUE) return GetLastError() == ERROR_SHARING_VIOLATION;
        CloseHandle(file);
        return false;
    }
    bool PortReleased() const
    {
        return WaitFor([&] { return !PortHeld(); }) && fs::exists(Trace());
    }

    std::vector<std::uint8_t> ReadFlash(int n) const
    {
        std::ifstream in(Flash(n), std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    void SeedFlash(int n, std::uint8_t value, std::size_t size) const
    {
        std::ofstream(Flash(n), std::ios::binary) << std::string(size, static_cast<char>(value));
    }

    void TypeFileName(const std::string& name) const
    {
        SendMessageW(app_->Control("EdtFile"), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(Wide(name).c_str()));
    }

    enum TPortWhileShown { kPortOpen, kPortClosed, kPortAny };

    // Expects the next box to say `text` with the buttons of its kind, and
    // the port open or closed while it shows, and answers it with `answer`.
    void ExpectBox(const std::string& text, int answer, bool warning = false, TPortWhileShown port = kPortAny) const
    {
        const HWND box = app_->WaitForMessageBox();
        ASSERT_NE(box, nullptr) << "no box came; expected: " << text;
        if (port != kPortAny) {
            EXPECT_EQ(PortHeld(), port == kPortOpen) << "while the box shows: " << text;
        }
        EXPECT_EQ(Narrow(app_->BoxText(box)), text);
        if (warning) {
            EXPECT_EQ(app_->BoxButtons(box), std::vector<int>{IDOK});
            EXPECT_TRUE(app_->BoxHasIcon(box));
        } else {
            EXPECT_EQ(app_->BoxButtons(box), (std::vector<int>{IDOK, IDCANCEL}));
            EXPECT_FALSE(app_->BoxHasIcon(box));
        }
        EXPECT_FALSE(IsWindowEnabled(app_->MainWindow())) << "the box is modal to the window";
        ASSERT_TRUE(app_->Answer(box, answer)) << "the box stayed: " << text;
    }

    // The Load is over once the window and its Load button take input
    // again and the port is free.
    void ExpectLoadOverWithNoBox() const
    {
        ASSERT_TRUE(WaitFor([&] {
            return IsWindowEnabled(app_->MainWindow()) && IsWindowEnabled(app_->Control("BtnLoad")) && !PortHeld();
        }));
        EXPECT_EQ(app_->MessageBoxShown(), nullptr);
    }

    // A whole Load of `file` (a Windows path), every prompt answered OK,
    // to its verdict.
    void LoadVerified(const std::string& file) const
    {
        TypeFileName(file);
        app_->Click("BtnLoad");
        ExpectBox(load_text::kRunJumper, IDOK);
        ExpectBox(load_text::kProgJumper, IDOK);
        ExpectBox(load_text::kReloadJumper, IDOK);
        ASSERT_TRUE(WaitFor([&] { return app_->StatusText() == Wide(kVerified); }, std::chrono::minutes(3)))
            << "status: " << Narrow(app_->StatusText());
        ExpectLoadOverWithNoBox();
        EXPECT_EQ(Progress(), 100) << "after the verdict";
    }

    int Progress() const { return static_cast<int>(SendMessageW(app_->Control("ProgressBar"), PBM_GETPOS, 0, 0)); }

    static constexpr char kVerified[] = "Verify ok, programming successfull!";

    std::unique_ptr<ScratchFolder> scratch_;
    fs::path folder_;
    std::unique_ptr<TTarnwickProcess> app_;
};

std::string DefaultChipText()
{
    const TChipIdentity identity = IdentifyChip(DefaultSimulatedChip().signature);
    return ChipDescription(*identity.Chip);
}

// --- the window as it opens --------------------------------------------------

TEST_F(WindowTest, OpensWithTheSharedControlsTextsAndPlaces)
{
    TTarnwickProcess& app = Start();
    const HWND main = app.MainWindow();
    EXPECT_EQ(WindowText(main), L"Tarnwick");
    RECT client;
    GetClientRect(main, &client);
    EXPECT_EQ(client.right, window_layout::kClientWidth);
    EXPECT_EQ(client.bottom, window_layout::kClientHeight);
    const LONG style = GetWindowLongW(main, GWL_STYLE);
    EXPECT_TRUE(style & WS_MINIMIZEBOX);
    EXPECT_FALSE(style & WS_MAXIMIZEBOX);
    EXPECT_FALSE(style & WS_THICKFRAME) << "the window keeps its size";

    for (const window_layout::TControlPlace& place : window_layout::kControls) {
        SCOPED_TRACE(std::string(place.Name));
        const HWND control = app.Control(place.Name);
        ASSERT_NE(control, nullptr);
        if (place.Name == "Label4") {
            EXPECT_FALSE(IsWindowVisible(control));
            continue;
        }
        EXPECT_TRUE(IsWindowVisible(control));
        RECT rect;
        GetWindowRect(control, &rect);
        MapWindowPoints(nullptr, main, reinterpret_cast<POINT*>(&rect), 2);
        POINT expected{place.Left, place.Top};
        if (const auto* frame = window_layout::FindControl(place.Parent)) {
            expected.x += frame->Left;
            expected.y += frame->Top;
        }
        if (place.Name == "StatusBar") { // a status bar sizes itself to its font, along the bottom edge
            EXPECT_EQ(rect.left, 0);
            EXPECT_EQ(rect.right, window_layout::kClientWidth);
            EXPECT_EQ(rect.bottom, window_layout::kClientHeight);
            continue;
        }
        EXPECT_EQ(rect.left, expected.x);
        EXPECT_EQ(rect.top, expected.y);
        EXPECT_EQ(rect.right - rect.left, place.Width);
        if (place.Name != "cbPort") { // its list hangs below
            EXPECT_EQ(rect.bottom - rect.top, place.Height);
        }
    }

    EXPECT_EQ(Narrow(WindowText(app.Control("Label3"))), window_text::BannerText());
    EXPECT_EQ(Narrow(WindowText(app.Control("Memo1"))), window_text::InstructionText("\r\n"));
    EXPECT_EQ(Narrow(WindowText(app.Control("EdtFile"))), window_text::kNoFile);
    const HWND ports = app.Control("cbPort");
    ASSERT_GE(SendMessageW(ports, CB_GETCOUNT, 0, 0), 4); // then the machine's own, if any
    for (int i = 0; i < 4; ++i) {
        wchar_t item[16] = {};
        SendMessageW(ports, CB_GETLBTEXT, i, reinterpret_cast<LPARAM>(item));
        EXPECT_EQ(Narrow(item), window_text::kPortNames[i]);
    }
    EXPECT_EQ(SendMessageW(ports, CB_GETCURSEL, 0, 0), 0);
    EXPECT_EQ(GetWindowLongW(ports, GWL_STYLE) & 3, CBS_DROPDOWNLIST) << "the list takes no typed text";
    EXPECT_EQ(app.StatusText(), L"");
    EXPECT_EQ(SendMessageW(app.Control("ProgressBar"), PBM_GETPOS, 0, 0), 0);
    for (const char* button : {"BtnLoad", "BitBtn2", "SpeedButton1"})
        EXPECT_NE(SendMessageW(app.Control(button), BM_GETIMAGE, IMAGE_ICON, 0), 0) << button << " has its picture";

    GUITHREADINFO focus{};
    focus.cbSize = sizeof(focus);
    ASSERT_TRUE(GetGUIThreadInfo(GetWindowThreadProcessId(main, nullptr), &focus));
    EXPECT_EQ(focus.hwndFocus, ports);
}

TEST_F(WindowTest, TabKeyVisitsTheControlsInTheSharedOrder)
{
    TTarnwickProcess& app = Start();
    const HWND main = app.MainWindow();
    HWND at = app.Control(window_layout::kTabOrder.front());
    for (std::size_t i = 1; i <= window_layout::kTabOrder.size(); ++i) {
        at = GetNextDlgTabItem(main, at, FALSE);
        const std::string_view expected = window_layout::kTabOrder[i % window_layout::kTabOrder.size()];
        EXPECT_EQ(at, app.Control(expected)) << "stop " << i << " should be " << expected;
    }
}

// --- Loads ---------------------------------------------------------------------

TEST_F(WindowTest, WholeLoadProgramsTheSimulatedBoardExactly)
{
    TTarnwickProcess& app = Start();
    const std::string hex = Fixture("table.hex");
    TypeFileName(hex);
    app.Click("BtnLoad");
    ExpectBox(load_text::kRunJumper, IDOK, false, kPortClosed);
    ExpectBox(load_text::kProgJumper, IDOK, false, kPortOpen);
    ExpectBox(load_text::kReloadJumper, IDOK, false, kPortOpen);
    // The Load runs on the real clock, some 50 s under Wine.
    ASSERT_TRUE(WaitFor([&] { return app.StatusText() == L"Verify ok, programming successfull!"; },
                        std::chrono::minutes(5)))
        << "status: " << Narrow(app.StatusText());
    ASSERT_TRUE(PortReleased());
    ExpectLoadOverWithNoBox();

    const std::vector<std::uint8_t> flash = ReadFlash(1);
    ASSERT_EQ(flash.size(), DefaultSimulatedChip().flashWords * 2);
    const auto difference = hextest::FirstDifference(flash, hextest::DecodeWellFormedFile(gFixtures + "/table.hex"));
    EXPECT_FALSE(difference) << "first difference at byte " << *difference;
    EXPECT_EQ(Narrow(app.StatusToolTip()), DefaultChipText());
    EXPECT_GT(SendMessageW(app.Control("ProgressBar"), PBM_GETPOS, 0, 0), 0);
}

// The field's name reaches the file whatever its characters and length:
// a folder named in Greek and Japanese (in no ANSI code page together),
// and a path past MAX_PATH. The simulated board's file is in the same
// folder, named through the environment.
TEST_F(WindowTest, FileNamedOutsideTheCodePageOrPastMaxPathIsLoaded)
{
    const fs::path outside = folder_ / L"\u03a9\u03bc\u03ad\u03b3\u03b1-\u65e5\u672c";
    fs::path past = folder_;
    for (int i = 0; i < 5; ++i) past /= "folder-" + std::to_string(i) + "-" + std::string(50, 'x');
    const fs::path blink = WinePath(gFixtures + "/blink.hex");
    const auto expected = hextest::DecodeWellFormedFile(gFixtures + "/blink.hex");

    for (const fs::path& folder : {outside, past}) {
        SCOPED_TRACE(Narrow(folder.wstring()));
        fs::create_directories(folder);
        const fs::path image = folder / L"\u30d4\u30f3.hex";
        fs::copy_file(blink, image);
        const fs::path flash = folder / L"\u03c6\u03bb\u03b1\u03c2.bin";
        // Both handed over in UTF-16 as they are, with no conversion of the
        // program's own on the way.
        SetEnvironmentVariableW(L"TARNWICK_COM1", (L"sim:" + flash.wstring()).c_str());
        TTarnwickProcess& app = Start();
        SendMessageW(app.Control("EdtFile"), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(image.c_str()));
        app.Click("BtnLoad");
        ExpectBox(load_text::kRunJumper, IDOK);
        ExpectBox(load_text::kProgJumper, IDOK);
        ExpectBox(load_text::kReloadJumper, IDOK);
        ASSERT_TRUE(WaitFor([&] { return app.StatusText() == L"Verify ok, programming successfull!"; },
                            std::chrono::minutes(2)))
            << "status: " << Narrow(app.StatusText());
        ASSERT_TRUE(PortReleased());
        ExpectLoadOverWithNoBox();

        std::ifstream in(flash, std::ios::binary);
        const std::vector<std::uint8_t> written{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        ASSERT_EQ(written.size(), DefaultSimulatedChip().flashWords * 2);
        const auto difference = hextest::FirstDifference(written, expected);
        EXPECT_FALSE(difference) << "first difference at byte " << *difference;
        app_.reset();
    }
}

TEST_F(WindowTest, PlaceholderGivesItsWarningAndOpensNoPort)
{
    TTarnwickProcess& app = Start();
    app.Click("BtnLoad");
    ExpectBox(window_text::kNoFileBox, IDOK, true);
    ExpectLoadOverWithNoBox();
    EXPECT_FALSE(fs::exists(Trace())) << "no port was opened";
    EXPECT_FALSE(fs::exists(Flash(1)));
}

// Cancel at box 2, 3 or 5: nothing more is asked, the port is released, and
// the chip holds what it held (box 2, 3) or is erased (box 5: the erase went
// out before it).
class CancelTest : public WindowTest, public ::testing::WithParamInterface<int> {};

TEST_P(CancelTest, CancelEndsTheLoadAndReleasesThePort)
{
    const int cancelAt = GetParam();
    const std::size_t flashBytes = DefaultSimulatedChip().flashWords * 2;
    SeedFlash(1, 0x5A, flashBytes);
    TTarnwickProcess& app = Start();
    TypeFileName(Fixture("blink.hex"));
    app.Click("BtnLoad");
    const std::pair<int, const char*> prompts[] = {
        {2, load_text::kRunJumper}, {3, load_text::kProgJumper}, {5, load_text::kReloadJumper}};
    for (const auto& [box, text] : prompts) {
        ExpectBox(text, box == cancelAt ? IDCANCEL : IDOK, false, box == 2 ? kPortClosed : kPortOpen);
        if (box == cancelAt) break;
    }
    ExpectLoadOverWithNoBox();
    if (cancelAt == 2) {
        EXPECT_FALSE(fs::exists(Trace())) << "no port was opened";
    } else {
        EXPECT_TRUE(PortReleased());
    }
    const std::vector<std::uint8_t> flash = ReadFlash(1);
    ASSERT_EQ(flash.size(), flashBytes);
    const std::uint8_t left = cancelAt == 5 ? 0xFF : 0x5A;
    EXPECT_EQ(std::count(flash.begin(), flash.end(), left), static_cast<long>(flashBytes));
    // Before the erase a Cancel writes nothing on the status line; after
    // it, the status line says that the chip is erased.
    EXPECT_EQ(Narrow(app.StatusText()), cancelAt == 5 ? "Cancelled: the chip is erased, nothing written" : "");
}

INSTANTIATE_TEST_SUITE_P(AtEachPrompt, CancelTest, ::testing::Values(2, 3, 5),
                         [](const ::testing::TestParamInfo<int>& info) { return "Box" + std::to_string(info.param); });

TEST_F(WindowTest, FileThatCannotBeOpenedGivesBox6BeforeTheFirstPrompt)
{
    TTarnwickProcess& app = Start();
    const std::string missing = Narrow((folder_ / "missing.hex").wstring());
    TypeFileName(missing);
    app.Click("BtnLoad");
    ExpectBox(load_text::kFileError + missing, IDOK, true, kPortClosed);
    ExpectLoadOverWithNoBox();
    EXPECT_FALSE(fs::exists(Trace())) << "no port was opened";
    EXPECT_FALSE(fs::exists(Flash(1)));
    EXPECT_EQ(Narrow(app.StatusText()), "Error opening file " + missing + ": nothing was sent to the chip (no such file)");
    EXPECT_EQ(Progress(), 0);
}

// After a verified Load, a second one that changes nothing keeps the
// status line and the bar; one that erased the chip and wrote nothing says
// so, the bar at 0. A file that cannot be written (missing, no data, a bad
// record) is refused before the first prompt: no port is opened, the chip
// holds the first file, and the status line says why, never "Verify ok".
// A path in quotes (Explorer's "Copy as path") is taken without them.
struct TAfterVerifiedCase {
    const char* name;
    int cancelAt;      // the prompt answered Cancel, 1 to 3; 0: none; -1: no prompt comes
    const char* field; // "{missing}", "{nodata}", "{bad}", or a fixture's name, quoted or not
    const char* status; // after the second Load; "{verified}" for the first Load's verdict
    bool barAtZero;
};

class AfterAVerifiedLoad : public WindowTest, public ::testing::WithParamInterface<TAfterVerifiedCase> {};

TEST_P(AfterAVerifiedLoad, TheStatusLineTellsWhatBecameOfTheChip)
{
    const TAfterVerifiedCase& c = GetParam();
    TTarnwickProcess& app = Start();
    LoadVerified(Fixture("blink.hex"));
    const int progress = Progress();
    ASSERT_GT(progress, 0);
    // The trace comes back only with a port that was opened.
    ASSERT_TRUE(PortReleased());
    fs::remove(Trace());

    const std::string missing = Narrow((folder_ / "missing.hex").wstring());
    const std::string noData = Narrow((folder_ / "nodata.hex").wstring());
    const std::string bad = Narrow((folder_ / "bad.hex").wstring());
    std::ofstream(folder_ / "nodata.hex", std::ios::binary) << ":00000001FF\r\n";
    // The second record's checksum is one too small.
    std::ofstream(folder_ / "bad.hex", std::ios::binary) << ":0200000001FFFE\r\n:020002000102F8\r\n:00000001FF\r\n";
    std::string field = c.field;
    if (field == "{missing}") field = missing;
    else if (field == "{nodata}") field = noData;
    else if (field == "{bad}") field = bad;
    else if (field.front() == '"') field = "\"" + Fixture(field.substr(1, field.size() - 2)) + "\"";
    else field = Fixture(field);
    TypeFileName(field);
    app.Click("BtnLoad");
    const char* prompts[] = {load_text::kRunJumper, load_text::kProgJumper, load_text::kReloadJumper};
    for (int box = 1; box <= 3 && c.cancelAt >= 0; ++box) {
        ExpectBox(prompts[box - 1], box == c.cancelAt ? IDCANCEL : IDOK);
        if (box == c.cancelAt) break;
    }
    if (field == missing) ExpectBox(load_text::kFileError + missing, IDOK, true, kPortClosed);
    std::string status = c.status;
    if (status == "{verified}") status = kVerified;
    if (status == "{missing}") status = "Error opening file " + missing + ": nothing was sent to the chip (no such file)";
    ASSERT_TRUE(WaitFor([&] { return Narrow(app.StatusText()) == status; }, std::chrono::minutes(3)))
        << "status: " << Narrow(app.StatusText());
    ExpectLoadOverWithNoBox();
    if (c.barAtZero) {
        EXPECT_EQ(Progress(), 0);
    } else if (c.cancelAt) {
        EXPECT_EQ(Progress(), progress) << "a Load that changed nothing keeps the bar";
    }
    if (c.cancelAt < 0) {
        EXPECT_FALSE(fs::exists(Trace())) << "no port was opened";
    }
    const std::vector<std::uint8_t> flash = ReadFlash(1);
    if (c.barAtZero) {
        EXPECT_EQ(std::count(flash.begin(), flash.end(), 0xFF), static_cast<long>(flash.size())) << "erased";
    } else {
        const std::string file = c.cancelAt ? "blink.hex" : "odddata.hex";
        EXPECT_FALSE(hextest::FirstDifference(flash, hextest::DecodeWellFormedFile(gFixtures + "/" + file)));
    }
}

INSTANTIATE_TEST_SUITE_P(
    SecondLoad, AfterAVerifiedLoad,
    ::testing::Values(TAfterVerifiedCase{"CancelAtBox1", 1, "blink.hex", "{verified}", false},
                      TAfterVerifiedCase{"CancelAtBox2", 2, "blink.hex", "{verified}", false},
                      TAfterVerifiedCase{"CancelAtBox3", 3, "blink.hex", "Cancelled: the chip is erased, nothing written",
                                         true},
                      TAfterVerifiedCase{"MissingFile", -1, "{missing}", "{missing}", false},
                      TAfterVerifiedCase{"NoData", -1, "{nodata}",
                                         "The file holds no data, nothing to write: nothing was sent to the chip", false},
                      TAfterVerifiedCase{"BadChecksum", -1, "{bad}", "Line 2: Checksum error", false},
                      TAfterVerifiedCase{"QuotedPath", 0, "\"odddata.hex\"", "{verified}", false}),
    [](const ::testing::TestParamInfo<TAfterVerifiedCase>& info) { return std::string(info.param.name); });

// Enter in the file field starts the Load as the Load button does.
TEST_F(WindowTest, EnterInTheFileFieldStartsTheLoad)
{
    TTarnwickProcess& app = Start();
    TypeFileName(Fixture("blink.hex"));
    const HWND field = app.Control("EdtFile");
    PostMessageW(field, WM_KEYDOWN, VK_RETURN, 1);
    PostMessageW(field, WM_KEYUP, VK_RETURN, 1 | (3u << 30));
    ExpectBox(load_text::kRunJumper, IDOK);
    ExpectBox(load_text::kProgJumper, IDOK);
    ExpectBox(load_text::kReloadJumper, IDOK);
    ASSERT_TRUE(WaitFor([&] { return app.StatusText() == Wide(kVerified); }, std::chrono::minutes(3)))
        << "status: " << Narrow(app.StatusText());
    ExpectLoadOverWithNoBox();
}

TEST_F(WindowTest, FolderButtonSaysWhatItDoes)
{
    TTarnwickProcess& app = Start();
    EXPECT_EQ(Narrow(app.ToolTipOf("SpeedButton1")), window_text::kFolderButtonTip);
}

// While a Load runs, Load, Quit, the port list, the file field and the
// folder button are greyed. Clicks posted to Load and Quit meanwhile, at a
// prompt and while the passes run, are dropped: no second Load, no close.
TEST_F(WindowTest, OneLoadAtATimeWithQuitGreyedAndClicksMeanwhileDropped)
{
    TTarnwickProcess& app = Start();
    TypeFileName(Fixture("blink.hex"));
    app.Click("BtnLoad");
    const HWND box = app.WaitForMessageBox();
    ASSERT_NE(box, nullptr);
    for (const char* name : window_text::kIdleOnlyControls) EXPECT_FALSE(IsWindowEnabled(app.Control(name))) << name;
    app.Click("BtnLoad");
    app.Click("BitBtn2");
    ASSERT_TRUE(app.Answer(box, IDOK));
    ExpectBox(load_text::kProgJumper, IDOK);
    ExpectBox(load_text::kReloadJumper, IDOK);
    app.Click("BtnLoad");
    app.Click("BitBtn2");
    ASSERT_TRUE(WaitFor([&] { return Narrow(app.StatusText()) == kVerified; }, std::chrono::minutes(3)))
        << "status: " << Narrow(app.StatusText());
    ExpectLoadOverWithNoBox();
    // Time for a click that was kept to be carried out.
    Sleep(2000);
    EXPECT_EQ(app.MessageBoxShown(), nullptr) << "a second Load began";
    EXPECT_FALSE(app.HasEnded()) << "Quit was carried out";
    for (const char* name : window_text::kIdleOnlyControls) EXPECT_TRUE(IsWindowEnabled(app.Control(name))) << name;
}

// Closing the window while the passes run asks first: Cancel goes on with
// the Load to its verdict; OK stops it, releases the port and ends the
// program.
class CloseDuringALoad : public WindowTest, public ::testing::WithParamInterface<bool> {};

TEST_P(CloseDuringALoad, AsksFirst)
{
    const bool stop = GetParam();
    TTarnwickProcess& app = Start();
    TypeFileName(Fixture("blink.hex"));
    app.Click("BtnLoad");
    ExpectBox(load_text::kRunJumper, IDOK);
    ExpectBox(load_text::kProgJumper, IDOK);
    ExpectBox(load_text::kReloadJumper, IDOK);
    PostMessageW(app.MainWindow(), WM_CLOSE, 0, 0);
    ExpectBox(window_text::kCloseDuringLoadBox, stop ? IDOK : IDCANCEL, false, kPortOpen);
    if (stop) {
        EXPECT_TRUE(WaitFor([&] { return app.HasEnded(); }));
        EXPECT_TRUE(PortReleased());
        const std::vector<std::uint8_t> flash = ReadFlash(1);
        EXPECT_TRUE(hextest::FirstDifference(flash, hextest::DecodeWellFormedFile(gFixtures + "/blink.hex")))
            << "the Load went on to the end";
    } else {
        ASSERT_TRUE(WaitFor([&] { return Narrow(app.StatusText()) == kVerified; }, std::chrono::minutes(5)))
            << "status: " << Narrow(app.StatusText());
        ExpectLoadOverWithNoBox();
        EXPECT_FALSE(app.HasEnded());
    }
}

INSTANTIATE_TEST_SUITE_P(Answer, CloseDuringALoad, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return std::string(info.param ? "OkStopsAndCloses" : "CancelGoesOn");
                         });

// COM1 to COM4, then the ports the machine has: here one more in Windows'
// map of serial ports, COM27, which the list offers after them.
TEST_F(WindowTest, PortListOffersTheMachinesPortsAfterComOneToFour)
{
    HKEY map = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, L"HARDWARE\\DEVICEMAP\\SERIALCOMM", 0, nullptr, REG_OPTION_VOLATILE,
                              KEY_ALL_ACCESS, nullptr, &map, nullptr),
              ERROR_SUCCESS);
    const wchar_t port[] = L"COM27";
    RegSetValueExW(map, L"\\Device\\TarnwickTest0", 0, REG_SZ, reinterpret_cast<const BYTE*>(port), sizeof(port));
    TTarnwickProcess& app = Start();
    RegDeleteValueW(map, L"\\Device\\TarnwickTest0");
    RegCloseKey(map);

    const HWND ports = app.Control("cbPort");
    std::vector<std::string> items;
    for (LRESULT i = 0; i < SendMessageW(ports, CB_GETCOUNT, 0, 0); ++i) {
        wchar_t item[256] = {};
        SendMessageW(ports, CB_GETLBTEXT, i, reinterpret_cast<LPARAM>(item));
        items.push_back(Narrow(item));
    }
    ASSERT_GE(items.size(), 5u);
    for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(items[i], window_text::kPortNames[i]);
    EXPECT_NE(std::find(items.begin() + 4, items.end(), "COM27"), items.end());
    for (std::size_t i = 4; i < items.size(); ++i) {
        EXPECT_EQ(items[i].rfind("COM", 0), 0u) << items[i];
        EXPECT_GE(std::atoi(items[i].c_str() + 3), 5) << items[i];
    }
    EXPECT_EQ(SendMessageW(ports, CB_GETCURSEL, 0, 0), 0);
}

TEST_F(WindowTest, PortThatCannotBeOpenedShowsItsReasonOnTheStatusLineAndInTheTooltip)
{
    const std::string device = "\\\\.\\COM77";
    SetPortTarget(2, device);
    TLoadSettings settings;
    settings.PortTargets["COM2"] = device;
    std::string reason;
    ASSERT_EQ(OpenPortByName("COM2", settings, &reason), nullptr) << "COM77 exists here";

    TTarnwickProcess& app = Start();
    TypeFileName(Fixture("blink.hex"));
    SendMessageW(app.Control("cbPort"), CB_SETCURSEL, 1, 0);
    app.Click("BtnLoad");
    ExpectBox(load_text::kRunJumper, IDOK);
    EXPECT_FALSE(reason.empty());
    ASSERT_TRUE(WaitFor([&] { return app.StatusText() == Wide("Unable to open COM2: " + reason); }))
        << "status: " << Narrow(app.StatusText());
    ExpectLoadOverWithNoBox();
    EXPECT_EQ(Narrow(app.StatusToolTip()), reason);
}

// A COM port that Wine links to a pseudo-terminal, as a serial adapter would
// be (tests/support/pty-com-port.sh): the window opens the real Windows
// port, and since a pseudo-terminal has no modem lines, no chip answers.
TEST_F(WindowTest, ComPortLinkedToAPseudoTerminalOpensAndFindsNoChip)
{
    char number[8] = {};
    if (!GetEnvironmentVariableA("TARNWICK_PTY_COM_PORT", number, sizeof(number)))
        GTEST_SKIP() << "run through tests/support/pty-com-port.sh";
    SetPortTarget(1, std::string("\\\\.\\COM") + number);
    TTarnwickProcess& app = Start();
    TypeFileName(Fixture("blink.hex"));
    app.Click("BtnLoad");
    ExpectBox(load_text::kRunJumper, IDOK, false, kPortClosed);
    ExpectBox(load_text::kProgJumper, IDOK, false, kPortOpen);
    ExpectBox(load_text::kNoAnswer, IDOK, true, kPortOpen);
    ExpectLoadOverWithNoBox();
    EXPECT_TRUE(PortReleased());
}

// The folder button's dialog: Windows' own, with the window's title and
// file types; only a confirmed file changes the field. (The default
// extension is not tried here: Wine's dialog refuses a whole path typed
// without one as "File does not exist" before it would add it.)
struct TBrowseCase {
    const char* typed;    // into the dialog's file name; null: Cancel
    const char* expected; // in the file field afterwards
};

class BrowseTest : public WindowTest, public ::testing::WithParamInterface<TBrowseCase> {};

TEST_P(BrowseTest, FolderButtonSetsTheFieldOnlyWhenAFileIsConfirmed)
{
    TTarnwickProcess& app = Start();
    app.Click("SpeedButton1");
    const std::wstring title = Wide(window_text::kOpenDialogTitle);
    HWND dialog = nullptr;
    ASSERT_TRUE(WaitFor([&] { return (dialog = app.DialogShown(title)) != nullptr; })) << "no open dialog";

    const HWND types = GetDlgItem(dialog, cmb1);
    ASSERT_EQ(SendMessageW(types, CB_GETCOUNT, 0, 0), 2);
    const char* labels[] = {window_text::kHexFilesFilter, window_text::kAllFilesFilter};
    for (int i = 0; i < 2; ++i) {
        wchar_t label[64] = {};
        SendMessageW(types, CB_GETLBTEXT, i, reinterpret_cast<LPARAM>(label));
        EXPECT_EQ(Narrow(label), labels[i]);
    }
    EXPECT_EQ(SendMessageW(types, CB_GETCURSEL, 0, 0), 0) << "Intel HEX files come first";

    const TBrowseCase& browse = GetParam();
    if (browse.typed) {
        SendMessageW(GetDlgItem(dialog, cmb13), WM_SETTEXT, 0,
                     reinterpret_cast<LPARAM>(Wide(Fixture(browse.typed)).c_str()));
        app.Click(GetDlgItem(dialog, IDOK));
    } else {
        app.Click(GetDlgItem(dialog, IDCANCEL));
    }
    ASSERT_TRUE(WaitFor([&] { return !IsWindow(dialog); })) << "the dialog stayed";
    const std::string expected = browse.typed ? Fixture(browse.expected) : window_text::kNoFile;
    EXPECT_EQ(Narrow(WindowText(app.Control("EdtFile"))), expected);
}

INSTANTIATE_TEST_SUITE_P(Dialog, BrowseTest,
                         ::testing::Values(TBrowseCase{"table.hex", "table.hex"}, TBrowseCase{nullptr, nullptr}),
                         [](const ::testing::TestParamInfo<TBrowseCase>& info) {
                             return std::string(info.param.typed ? "FileChosen" : "Cancelled");
                         });

// The folder button's dialog opens in the folder of the file the field
// names, quoted or not: a bare name typed there is that folder's file.
// The folder is this test's own, where no dialog has been before.
class BrowseFromTheField : public WindowTest, public ::testing::WithParamInterface<bool> {};

TEST_P(BrowseFromTheField, TheDialogOpensInTheFolderOfTheFieldsFile)
{
    fs::copy_file(gFixtures + "/blink.hex", folder_ / "mine.hex");
    TTarnwickProcess& app = Start();
    const std::string field = Narrow((folder_ / "other.hex").make_preferred().wstring());
    TypeFileName(GetParam() ? "\"" + field + "\"" : field);
    app.Click("SpeedButton1");
    const std::wstring title = Wide(window_text::kOpenDialogTitle);
    HWND dialog = nullptr;
    ASSERT_TRUE(WaitFor([&] { return (dialog = app.DialogShown(title)) != nullptr; })) << "no open dialog";
    SendMessageW(GetDlgItem(dialog, cmb13), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(L"mine.hex"));
    app.Click(GetDlgItem(dialog, IDOK));
    ASSERT_TRUE(WaitFor([&] { return !IsWindow(dialog); }, std::chrono::seconds(10)))
        << "the dialog stayed: mine.hex is not in its folder";
    EXPECT_EQ(Narrow(WindowText(app.Control("EdtFile"))), Narrow((folder_ / "mine.hex").make_preferred().wstring()));
}

INSTANTIATE_TEST_SUITE_P(Field, BrowseFromTheField, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return std::string(info.param ? "QuotedPath" : "Path");
                         });

// What Windows shows of the program file itself: its version, its icon,
// and the manifest that asks for the current controls and says it scales.
TEST(ProgramFile, CarriesItsVersionIconAndManifest)
{
    const std::wstring exe = WinePath(gTarnwickExe);
    std::vector<std::uint8_t> info(GetFileVersionInfoSizeW(exe.c_str(), nullptr));
    ASSERT_FALSE(info.empty()) << "no version resource";
    ASSERT_TRUE(GetFileVersionInfoW(exe.c_str(), 0, static_cast<DWORD>(info.size()), info.data()));
    for (const wchar_t* field : {L"ProductVersion", L"FileVersion"}) {
        wchar_t* value = nullptr;
        UINT length = 0;
        const std::wstring query = std::wstring(L"\\StringFileInfo\\040904B0\\") + field;
        ASSERT_TRUE(VerQueryValueW(info.data(), query.c_str(), reinterpret_cast<void**>(&value), &length));
        EXPECT_EQ(Narrow(value), TarnwickVersion) << Narrow(field);
    }

    const HMODULE program = LoadLibraryExW(exe.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    ASSERT_NE(program, nullptr);
    EXPECT_NE(FindResourceW(program, MAKEINTRESOURCEW(1), RT_GROUP_ICON), nullptr) << "no icon";
    const HRSRC manifest = FindResourceW(program, MAKEINTRESOURCEW(1), RT_MANIFEST);
    ASSERT_NE(manifest, nullptr) << "no manifest";
    const std::string text(static_cast<const char*>(LockResource(LoadResource(program, manifest))),
                           SizeofResource(program, manifest));
    EXPECT_NE(text.find("Microsoft.Windows.Common-Controls\" version=\"6.0.0.0\""), std::string::npos);
    EXPECT_NE(text.find("<dpiAware xmlns=\"http://schemas.microsoft.com/SMI/2005/WindowsSettings\">true</dpiAware>"),
              std::string::npos);
    FreeLibrary(program);
}

TEST_F(WindowTest, QuitEndsTheProgram)
{
    TTarnwickProcess& app = Start();
    app.Click("BitBtn2");
    EXPECT_TRUE(WaitFor([&] { return app.HasEnded(); }));
}

} // namespace

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    if (argc != 3) {
        fprintf(stderr, "usage: window_tests.exe TARNWICK_EXE FIXTURES_DIR\n");
        return 64;
    }
    gTarnwickExe = argv[1];
    gFixtures = argv[2];
    return RUN_ALL_TESTS();
}
