// What the Qt window and the Windows window share: the layout table they
// are built from, their words, the status line with its tooltip, and the
// Load button's way into the job.

#include "answering_front_end.h"
#include "build_info.h"
#include "job_clock.h"
#include "avr_chips.h"
#include "load_estimate.h"
#include "load_job.h"
#include "sim/simulated_chips.h"
#include "platform/manual_time.h"
#include "platform/time_source.h"
#include "scoped_env.h"
#include "status_line.h"
#include "time_left.h"
#include "window_arguments.h"
#include "window_layout.h"
#include "window_load.h"
#include "window_texts.h"

#include "scratch_files.h"

#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
#endif

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace {

using window_layout::kControls;
using window_layout::TControlPlace;

TEST(WindowLayout, EveryControlSitsInsideItsParentWhichComesFirst)
{
    std::set<std::string_view> seen;
    for (const TControlPlace& place : kControls) {
        SCOPED_TRACE(std::string(place.Name));
        EXPECT_TRUE(seen.insert(place.Name).second) << "named twice";
        int parentWidth = window_layout::kClientWidth;
        int parentHeight = window_layout::kClientHeight;
        if (place.Parent != "TMainForm") {
            ASSERT_TRUE(seen.count(place.Parent)) << "its parent " << place.Parent << " is not made before it";
            const TControlPlace* parent = window_layout::FindControl(place.Parent);
            parentWidth = parent->Width;
            parentHeight = parent->Height;
        }
        EXPECT_GE(place.Left, 0);
        EXPECT_GE(place.Top, 0);
        EXPECT_LE(place.Left + place.Width, parentWidth);
        EXPECT_LE(place.Top + place.Height, parentHeight);
    }
}

TEST(WindowLayout, TabOrderIsTheOrderOfTheControlsThatTakeTheFocus)
{
    std::vector<std::string_view> focusable;
    for (const TControlPlace& place : kControls)
        if (place.TakesFocus) focusable.push_back(place.Name);
    EXPECT_EQ(focusable, std::vector<std::string_view>(window_layout::kTabOrder.begin(), window_layout::kTabOrder.end()));
    EXPECT_EQ(window_layout::FindControl("NoSuchControl"), nullptr);
}

TEST(WindowTexts, InstructionsJoinTheirSevenLinesAndTheBannerNamesTheVersion)
{
    const std::string text = window_text::InstructionText("\r\n");
    EXPECT_EQ(text.rfind("1. Connect circuit board to computer.\r\n2. ", 0), 0u);
    EXPECT_EQ(text.find("maybe \r\nthe jumper settings"), text.find("maybe "));
    EXPECT_NE(text.substr(text.size() - 2), "\r\n");
    std::size_t breaks = 0;
    for (std::size_t at = text.find("\r\n"); at != std::string::npos; at = text.find("\r\n", at + 1)) ++breaks;
    EXPECT_EQ(breaks, 6u);
    EXPECT_EQ(window_text::BannerText(), std::string("Tarnwick ") + TarnwickVersion);
}

// One row a step: what is done to the status line, and what it shows then.
struct TStatusStep {
    const char* action; // "write", "chip", "unopened", "load"
    std::string argument;
    std::string text;    // the status text after the step ("" for "chip"/"load")
    std::string toolTip; // the tooltip after the step
};

TEST(StatusLine, TooltipCarriesTheChipForTheLoadAndAPortsReasonForItsTextAlone)
{
    const std::vector<TStatusStep> steps = {
        {"write", "Verifying...", "Verifying...", ""},
        {"chip", "AT90S2313 (1E 91 01), 1024 words, byte-wise", "", "AT90S2313 (1E 91 01), 1024 words, byte-wise"},
        {"write", "Programming ok", "Programming ok", "AT90S2313 (1E 91 01), 1024 words, byte-wise"},
        {"unopened", "no such device", "Unable to open COM3: no such device", "no such device"},
        {"write", "Writing, please wait...", "Writing, please wait...", "AT90S2313 (1E 91 01), 1024 words, byte-wise"},
        {"load", "", "", ""},
        {"write", "Verifying...", "Verifying...", ""},
    };
    TStatusLine status;
    for (const TStatusStep& step : steps) {
        SCOPED_TRACE(std::string(step.action) + " " + step.argument);
        const std::string action = step.action;
        if (action == "write") {
            const TStatusShown shown = status.Write(step.argument);
            EXPECT_EQ(shown.Text, step.text);
            EXPECT_EQ(shown.ToolTip, step.toolTip);
        } else if (action == "unopened") {
            const TStatusShown shown = status.PortNotOpened("Unable to open COM3", step.argument);
            EXPECT_EQ(shown.Text, step.text);
            EXPECT_EQ(shown.ToolTip, step.toolTip);
        } else if (action == "chip") {
            EXPECT_EQ(status.ChipFound(step.argument), step.toolTip);
        } else {
            status.LoadStarted();
        }
    }
}

class LoadButtonTest : public ::testing::Test {
protected:
    std::optional<TStatusShown> Press(const std::string& fileField) { return button_.Press(fileField, "COM1", frontEnd_); }
    static std::string Fixture(const std::string& name) { return std::string(TARNWICK_FIXTURES_DIR) + "/" + name; }
    // A file of the test's own, with `text` in it.
    std::string FileHolding(const std::string& text)
    {
        const std::filesystem::path path = folder_.Path() / "image.hex";
        std::ofstream(path, std::ios::binary) << text;
        return path.string();
    }

    // The test's own folder: tests run side by side.
    ScratchFolder folder_;

    ScopedEnv port_{"TARNWICK_COM1", "sim"};
    ScopedEnv trace_{"TARNWICK_TRACE", std::nullopt};
    JobClock clock_;
    AnsweringFrontEnd frontEnd_;
    TLoadButton button_;
};

TEST_F(LoadButtonTest, PlaceholderGivesItsWarningAndAsksNothing)
{
    EXPECT_FALSE(Press(window_text::kNoFile));
    EXPECT_EQ(frontEnd_.warnings, std::vector<std::string>{window_text::kNoFileBox});
    EXPECT_TRUE(frontEnd_.prompts.empty());
    EXPECT_FALSE(button_.Running());
}

// A press taken while the window handles its messages during a Load (the
// boxes, the pump after the port opened) starts nothing.
TEST_F(LoadButtonTest, OneLoadAtATimeAndTheJobIsMarkedRunningOnlyWhileItRuns)
{
    bool runningDuringPrompt = false;
    frontEnd_.duringPrompt = [&](const std::string& prompt) {
        runningDuringPrompt = button_.Running();
        if (prompt == load_text::kRunJumper) {
            EXPECT_FALSE(Press("another.hex"));
        }
    };
    frontEnd_.cancelAt = load_text::kRunJumper;
    button_.Status().ChipFound("a chip of the Load before");
    EXPECT_FALSE(Press(Fixture("blink.hex"))) << "a Cancel before the port opened says nothing";
    EXPECT_EQ(frontEnd_.prompts, std::vector<std::string>{load_text::kRunJumper});
    EXPECT_TRUE(runningDuringPrompt);
    EXPECT_FALSE(button_.Running());
    EXPECT_EQ(button_.Status().Write("x").ToolTip, "") << "the chip of the Load before is forgotten";
}

TEST_F(LoadButtonTest, ErrorInsideTheLoadEndsInAWarningAndLeavesTheWindowFree)
{
    const ScopedEnv hold("TARNWICK_HOLD_US", "0");
    EXPECT_FALSE(Press(Fixture("blink.hex")));
    ASSERT_EQ(frontEnd_.warnings.size(), 1u);
    EXPECT_NE(frontEnd_.warnings[0].find("TARNWICK_HOLD_US \"0\" refused"), std::string::npos) << frontEnd_.warnings[0];
    EXPECT_TRUE(frontEnd_.prompts.empty());
    EXPECT_FALSE(button_.Running());
}

// A stop asked for while the Load runs (the window is being closed) ends
// it before its next instruction; the status line says what became of the
// chip.
TEST_F(LoadButtonTest, AStopEndsTheLoadAndSaysWhatBecameOfTheChip)
{
    frontEnd_.duringPrompt = [&](const std::string& prompt) {
        if (prompt == load_text::kReloadJumper) button_.StopTheLoad();
    };
    const std::optional<TStatusShown> ended = Press(std::string(TARNWICK_FIXTURES_DIR) + "/blink.hex");
    ASSERT_TRUE(ended);
    EXPECT_EQ(ended->Text, "Stopped: the chip is erased and partly written");
    EXPECT_FALSE(button_.Running());
    EXPECT_FALSE(button_.PortIsOpen());
    // The next Load is not stopped by the stop before.
    frontEnd_.duringPrompt = nullptr;
    EXPECT_FALSE(Press(std::string(TARNWICK_FIXTURES_DIR) + "/blink.hex"));
    EXPECT_EQ(frontEnd_.LastStatus(), "Verify ok, programming successfull!");
}

// A file that could never be written is refused before the first prompt:
// nothing is asked, no port opened, nothing sent; the status line or box 6
// says why.
TEST_F(LoadButtonTest, AFileThatCannotBeWrittenIsRefusedBeforeTheFirstPrompt)
{
    struct TCase {
        const char* name;
        std::string contents; // written to the test's file; "-" for no file at all
        std::string status;
        bool box6;
    };
    const std::string end = ":00000001FF\r\n";
    const TCase cases[] = {
        {"no such file", "-", ": nothing was sent to the chip (no such file)", true},
        {"end record only", end, window_text::kNoDataInFile, false},
        {"empty", "", window_text::kNoDataInFile, false},
        {"data record of no bytes", ":00000000" "00\r\n" + end, window_text::kNoDataInFile, false},
        {"bad checksum", ":0200000001FFFE\r\n:020002000102F8\r\n" + end, "Line 2: Checksum error", false},
        {"not a record", ":0200000001FFFE\r\nrubbish\r\n", "Line 2: Illegal file format", false},
        {"past the largest flash", ":020000040004F6\r\n:0200000001FFFE\r\n" + end, "Line 2: Address out of range",
         false},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        frontEnd_ = AnsweringFrontEnd{};
        const std::string file =
            c.contents == "-" ? (folder_.Path() / "missing.hex").string() : FileHolding(c.contents);
        EXPECT_FALSE(Press(file));
        EXPECT_TRUE(frontEnd_.prompts.empty());
        const std::string status = c.box6 ? load_text::kFileError + file + c.status : c.status;
        EXPECT_EQ(frontEnd_.statuses, std::vector<std::string>{status});
        EXPECT_EQ(frontEnd_.warnings,
                  c.box6 ? std::vector<std::string>{load_text::kFileError + file} : std::vector<std::string>{});
        EXPECT_TRUE(frontEnd_.progress.empty());
    }
    // A file one record of which holds a byte is written.
    EXPECT_FALSE(Press(FileHolding(":0100000001FE\r\n" + end)));
    EXPECT_EQ(frontEnd_.LastStatus(), "Verify ok, programming successfull!");
}

// The bar reaches 100 after the verdict that all is well, and only then.
TEST_F(LoadButtonTest, TheBarEndsAt100OnlyAfterAVerifiedLoad)
{
    EXPECT_FALSE(Press(Fixture("blink.hex")));
    EXPECT_EQ(frontEnd_.LastStatus(), "Verify ok, programming successfull!");
    ASSERT_FALSE(frontEnd_.progress.empty());
    EXPECT_EQ(frontEnd_.progress.back(), 100);
    EXPECT_EQ(std::count(frontEnd_.progress.begin(), frontEnd_.progress.end(), 100), 1);

    frontEnd_ = AnsweringFrontEnd{};
    frontEnd_.cancelAt = load_text::kReloadJumper;
    const std::optional<TStatusShown> ended = Press(Fixture("blink.hex"));
    ASSERT_TRUE(ended);
    EXPECT_EQ(ended->Text, "Cancelled: the chip is erased, nothing written");
    EXPECT_EQ(std::count(frontEnd_.progress.begin(), frontEnd_.progress.end(), 100), 0);
}

// Before the passes, the job tells the front end how long the model puts
// their waits at, for the chip that answered and the hold they run at (and
// the line calls as the board's port takes them).
TEST_F(LoadButtonTest, ThePassesWaitsAreToldWithTheChipThatAnswered)
{
    const std::string file = Fixture("table.hex");
    std::ifstream in(file, std::ios::binary);
    const std::vector<std::uint8_t> image{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    const TAvrChip* chip = IdentifyChip(DefaultSimulatedChip().signature).Chip;
    ASSERT_TRUE(chip);
    EXPECT_FALSE(Press(file));
    ASSERT_EQ(frontEnd_.passes.size(), 1u);
    EXPECT_EQ(frontEnd_.passes.front().what, "Writing and verifying the flash");
    EXPECT_GE(frontEnd_.passes.front().waitsNs, LoadWaitsNs(image, ModemLinePace(kDefaultPhaseNs), chip))
        << "the pauses count";
}

// A hold on the window's command line stands over TARNWICK_HOLD_US, and is
// checked as the variable is.
TEST_F(LoadButtonTest, TheHoldOnTheCommandLineStandsOverTheEnvironment)
{
    const ScopedEnv hold("TARNWICK_HOLD_US", "0");
    button_.UseArguments({"tarnwick", "--hold-us", "auto"});
    EXPECT_FALSE(Press(Fixture("blink.hex")));
    EXPECT_TRUE(frontEnd_.warnings.empty()) << frontEnd_.warnings.front();
    EXPECT_EQ(frontEnd_.LastStatus(), "Verify ok, programming successfull!");

    frontEnd_ = AnsweringFrontEnd{};
    button_.UseArguments({"tarnwick", "--hold-us=0"});
    EXPECT_FALSE(Press(Fixture("blink.hex")));
    ASSERT_EQ(frontEnd_.warnings.size(), 1u);
    EXPECT_NE(frontEnd_.warnings[0].find("--hold-us \"0\" refused"), std::string::npos) << frontEnd_.warnings[0];
    EXPECT_TRUE(frontEnd_.prompts.empty());
}

TEST(WindowArguments, TheHoldIsTakenInEitherSpellingAndTheRestIsLeft)
{
    const std::pair<std::vector<std::string>, std::optional<std::string>> cases[] = {
        {{"tarnwick"}, std::nullopt},
        {{"tarnwick", "--hold-us", "auto"}, "auto"},
        {{"tarnwick", "--hold-us=250"}, "250"},
        {{"tarnwick", "-platform", "offscreen", "--hold-us", "40"}, "40"},
        {{"tarnwick", "--hold-us"}, std::nullopt}, // no value after it
        {{"tarnwick", "--hold-us", "auto", "--hold-us", "300"}, "300"}, // the last one wins
    };
    for (const auto& [arguments, hold] : cases) EXPECT_EQ(WindowArgumentsFrom(arguments).Hold, hold) << arguments.back();

    TLoadSettings settings;
    ApplyHoldArgument("auto", settings);
    EXPECT_TRUE(settings.MeasureHold);
    ApplyHoldArgument("250", settings);
    EXPECT_FALSE(settings.MeasureHold);
    EXPECT_EQ(settings.PhaseNs, 250000u);
    EXPECT_THROW(ApplyHoldArgument("fast", settings), std::invalid_argument);
}

// The time left: the model's share at first, the pace once a twentieth is
// done; the writing pass the first half, the verification the second.
TEST(TimeLeft, FromTheModelThenFromThePace)
{
    constexpr std::uint64_t s = 1000000000;
    EXPECT_EQ(TimeLeftNs(300 * s, 0, 0), 300 * s);
    EXPECT_EQ(TimeLeftNs(300 * s, 1 * s, 0.01), 297 * s); // too little done for a pace
    EXPECT_EQ(TimeLeftNs(300 * s, 60 * s, 0.5), 60 * s);  // twice as fast as the model
    EXPECT_EQ(TimeLeftNs(300 * s, 0, 0.5), 150 * s);      // a clock that stood still
    EXPECT_EQ(TimeLeftNs(300 * s, 400 * s, 1), 0u);

    TPassesTimeLeft left;
    left.Begin(300 * s, 1000 * s);
    EXPECT_EQ(left.Said(), "about 5 min left");
    EXPECT_FALSE(left.Moved(0, 1000 * s));
    EXPECT_TRUE(left.Moved(50, 1075 * s)); // a quarter done in 75 s
    EXPECT_EQ(left.Said(), "about 4 min left");
    EXPECT_TRUE(left.Moved(0, 1150 * s)); // the verification begins: half done
    EXPECT_EQ(left.Said(), "about 3 min left");
    EXPECT_TRUE(left.Moved(90, 1285 * s));
    EXPECT_EQ(left.Said(), "about 15 s left");

    left.Begin(5 * s, 0); // short passes say nothing
    EXPECT_EQ(left.Said(), "");
    EXPECT_FALSE(left.Moved(50, 1 * s));
}

// The window's front end adds the time left to the texts that say work is
// under way, and brings it up to date as the bar moves; others pass as
// they come.
TEST(TimeLeft, TheStatusLineSaysItWhileThePassesRun)
{
    constexpr std::uint64_t s = 1000000000;
    platform::ManualTime clock;
    platform::SetTimeSource(&clock);
    AnsweringFrontEnd window;
    TTimeTellingFrontEnd timed(window);
    timed.SetStatusText("Hold 20 µs per level");
    timed.PassBegins("Writing and verifying the flash", 120 * s, 20000);
    timed.SetStatusText("Writing, please wait...");
    timed.SetProgress(0);
    clock.Advance(30 * s);
    timed.SetErrorText("Line 3: Communication error");
    timed.SetProgress(40); // the time left changed, but the error stands
    clock.Advance(30 * s);
    timed.SetStatusText("Verifying...");
    timed.SetProgress(0);
    clock.Advance(30 * s);
    timed.SetProgress(50);
    timed.SetStatusText("Verify ok, programming successfull!");
    timed.SetProgress(99);
    platform::SetTimeSource(nullptr);
    EXPECT_EQ(window.statuses,
              (std::vector<std::string>{"Hold 20 µs per level", "Writing, please wait... about 2 min left",
                                        "Line 3: Communication error", "Verifying... about 2 min left",
                                        "Verifying... about 60 s left",
                                        "Verifying... about 30 s left", "Verify ok, programming successfull!"}));
    EXPECT_EQ(window.progress, (std::vector<int>{0, 40, 0, 50, 99}));
}

TEST(FileField, QuotesAroundAPathAreNoPartOfIt)
{
    const std::pair<std::string, std::string> cases[] = {
        {"\"C:\\Users\\me\\blink.hex\"", "C:\\Users\\me\\blink.hex"}, // Explorer's "Copy as path"
        {"  \"/home/me/my file.hex\"\t", "/home/me/my file.hex"},
        {"/home/me/blink.hex", "/home/me/blink.hex"},
        {" blink.hex ", " blink.hex "}, // without quotes, as it stands
        {"\"blink.hex", "\"blink.hex"},
        {"\"", "\""},
        {"\"\"", ""},
        {"", ""},
    };
    for (const auto& [field, name] : cases) EXPECT_EQ(FileNameInField(field), name) << field;
}

TEST(FileField, TheOpenDialogStartsInTheFolderOfTheFieldsFile)
{
    const std::filesystem::path fixtures(TARNWICK_FIXTURES_DIR);
    const std::string folder = fixtures.string();
    const std::pair<std::string, std::string> cases[] = {
        {(fixtures / "blink.hex").string(), folder},
        {(fixtures / "no-such-file.hex").string(), folder}, // the folder is there
        {"\"" + (fixtures / "blink.hex").string() + "\"", folder},
        {(fixtures / "no-such-folder" / "blink.hex").string(), ""},
        {"blink.hex", ""},
        {window_text::kNoFile, ""},
        {"", ""},
    };
    for (const auto& [field, expected] : cases) EXPECT_EQ(FolderOfFieldFile(field), expected) << field;
}

} // namespace
