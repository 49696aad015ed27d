// What the window and the command line say before a long Load: the waits of
// writing and verifying an image, counted from the image, against what a
// simulated board received and how long the passes slept.

#include "answering_front_end.h"
#include "board_as_port.h"
#include "board_behind_ft232r.h"
#include "board_fixture.h"
#include "communic_passes.h"
#include "hex_decode.h"
#include "job_clock.h"
#include "job_images.h"
#include "load_estimate.h"
#include "load_job.h"
#include "sim/simulated_chips.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <numeric>
#include <string>
#include <vector>

namespace {

std::vector<std::uint8_t> Fixture(const std::string& name)
{
    std::ifstream in(std::string(TARNWICK_FIXTURES_DIR) + "/" + name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Every level of every instruction sent, and every sleep, of the two
// passes over `image` on a fresh board of `chipName` at `phaseNs`.
std::uint64_t WaitsOfThePasses(const char* chipName, const std::vector<std::uint8_t>& image, std::uint32_t phaseNs)
{
    const SimulatedChip& simulated = *FindSimulatedChip(chipName);
    BoardFixture f(simulated);
    f.board.SetJumper(SimulatedBoard::Jumper::Prog);
    f.link.Chip = IdentifyChip(simulated.signature).Chip;
    f.link.PhaseNs = phaseNs;
    bool same = false;
    EXPECT_TRUE(ProgramHexImage(&f.link, image.data(), image.size()));
    EXPECT_TRUE(VerifyHexImage(&f.link, image.data(), image.size(), &same));
    EXPECT_TRUE(same) << f.reporter.LastStatus();
    const std::vector<std::uint32_t> sleeps = f.time.Sleeps();
    const std::uint64_t sleptMs = std::accumulate(sleeps.begin(), sleeps.end(), std::uint64_t{0});
    return f.board.Instructions().size() * kModemLineLevelsPerInstruction * std::uint64_t{phaseNs} + sleptMs * 1000000;
}

TEST(LoadEstimate, CountsTheWaitsThePassesTake)
{
    const struct {
        const char* chip;
        const char* file;
    } cases[] = {
        {"90s2313", "blink.hex"},          {"90s2313", "variants/table.oddaddr.hex"}, {"90s2313", "odddata.hex"},
        {"tiny2313", "blink.hex"},      {"tiny2313", "table.hex"},              {"tiny2313", "variants/odddata.rec32.hex"},
        {"mega328p", "table.hex"},      {"mega328p", "variants/table.oddaddr.hex"},
    };
    for (const auto& c : cases) {
        for (const std::uint32_t phaseNs : {kDefaultPhaseNs, 7000u}) {
            SCOPED_TRACE(std::string(c.chip) + " " + c.file + " at " + std::to_string(phaseNs));
            const std::vector<std::uint8_t> image = Fixture(c.file);
            ASSERT_FALSE(image.empty());
            const TAvrChip* chip = IdentifyChip(FindSimulatedChip(c.chip)->signature).Chip;
            const std::uint64_t waited = WaitsOfThePasses(c.chip, image, phaseNs);
            EXPECT_EQ(LoadWaitsNs(image, ModemLinePace(phaseNs), chip), waited);
            // Not knowing the chip, the least it can take.
            EXPECT_LE(LoadWaitsNs(image, ModemLinePace(phaseNs), nullptr), waited);
        }
    }
}

// A whole job on a board of `chipName` on the job's clock: each level is
// held by the clock, each write's pause is slept on it. Returns the pass
// the job announced last, and how long it took from there to the job's end.
struct TimedPass {
    AnsweringFrontEnd::Pass pass;
    std::uint64_t takenNs;
};

template <typename Job>
TimedPass TimeTheJob(const char* chipName, Job job)
{
    JobClock clock;
    SimulatedBoard board(*FindSimulatedChip(chipName));
    BoardAsPort com1(board);
    TLoadSettings settings;
    AnsweringFrontEnd frontEnd;
    TDelayLoop delay;
    TLoadJob loadJob(settings, frontEnd, delay);
    const TJobResult result = job(loadJob);
    EXPECT_TRUE(result == TJobResult::Verified || result == TJobResult::FlashRead) << frontEnd.LastStatus();
    if (frontEnd.passes.empty()) {
        ADD_FAILURE() << "no pass announced";
        return {};
    }
    const AnsweringFrontEnd::Pass pass = frontEnd.passes.back();
    return {pass, clock.MonotonicNs() - pass.beganNs};
}

TEST(LoadEstimate, TheJobsPassTakesWhatItsEstimateSaid)
{
    const std::string text = Records({{0x0000, Counting(16, 0x10)}, {0x0010, Counting(16, 0x20)},
                                      {0x0400, Counting(16, 0x30)}, {0x07F0, Counting(16, 0x40)}});
    const std::vector<std::uint8_t> image(text.begin(), text.end());
    // An ATtiny4313's whole flash, 2048 words.
    std::vector<std::pair<std::uint16_t, std::vector<std::uint8_t>>> records;
    for (std::uint16_t address = 0; address < 4096; address += 16)
        records.push_back({address, Counting(16, static_cast<std::uint8_t>(address / 16))});
    const std::string wholeText = Records(records);
    const std::vector<std::uint8_t> whole(wholeText.begin(), wholeText.end());
    const struct {
        const char* chip;
        const char* job;
        const char* pass;
    } cases[] = {
        {"90s2313", "write", "Writing and verifying the flash"}, {"tiny4313", "write", "Writing and verifying the flash"},
        {"tiny4313", "verify", "Verifying the flash"},           {"tiny4313", "read", "Reading the flash"},
        {"90s2313", "read", "Reading the flash"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.chip) + " " + c.job);
        const std::string job = c.job;
        const TimedPass timed = TimeTheJob(c.chip, [&](TLoadJob& loadJob) {
            if (job == "write") return loadJob.LoadImage("COM1", image, "test.hex");
            if (job == "read") {
                std::vector<std::uint8_t> flash;
                return loadJob.Read("COM1", 1024, flash, "read.hex");
            }
            // The verification needs the image in the chip: written
            // before, the chip's flash as a write left it.
            if (loadJob.LoadImage("COM1", whole, "test.hex") != TJobResult::Verified) return TJobResult::NoAnswer;
            return loadJob.VerifyImages("COM1", {&whole, "test.hex", nullptr, ""});
        });
        EXPECT_EQ(timed.pass.what, c.pass);
        EXPECT_EQ(timed.pass.phaseNs, kDefaultPhaseNs);
        // The job's clock sees the waits and the readings that each take
        // it a microsecond further, which the estimate counts as the line
        // calls timed over the first instruction.
        EXPECT_NEAR(static_cast<double>(timed.takenNs), static_cast<double>(timed.pass.waitsNs),
                    static_cast<double>(timed.pass.waitsNs) / 100);
    }
}

// Through a simulated FT232R on the job's clock, 1 or 4 ms a USB transfer:
// a write of the flash and the EEPROM says one time for both before it
// begins, and takes it, its transfers and the bytes of its levels counted,
// on adapters of the fastest and the slowest byte clock, at the default
// hold and at one a few bytes long.
TEST(LoadEstimate, OnAnFt232rTheWriteTakesWhatItSaid)
{
    const std::vector<std::uint8_t> flash = Fixture("table.hex");
    const std::string eepromText = Records({{0x0000, Counting(16, 0x10)}, {0x0040, Counting(16, 0x50)}});
    const std::vector<std::uint8_t> eeprom(eepromText.begin(), eepromText.end());
    const struct {
        const char* chip;
        std::uint32_t holdNs;
        std::uint64_t roundTripNs;
    } cases[] = {{"mega328p", kDefaultPhaseNs, 1000000}, {"mega328p", 4000, 1000000}, {"mega328p", 4000, 4000000},
                 {"90s2313", kDefaultPhaseNs, 1000000}, {"90s2313", 4000, 1000000}};
    for (const auto& c : cases)
        for (const unsigned bytesPerUnit : {64u, 1u}) {
            SCOPED_TRACE(testing::Message() << c.chip << " at " << c.holdNs << " ns, " << bytesPerUnit
                                            << " bytes a unit of rate, " << c.roundTripNs << " ns a round trip");
            JobClock clock;
            SimulatedBoard board(*FindSimulatedChip(c.chip));
            BoardBehindFt232r com1(board, {c.roundTripNs, 4096, bytesPerUnit});
            TLoadSettings settings;
            settings.PhaseNs = c.holdNs;
            AnsweringFrontEnd frontEnd;
            TDelayLoop delay;
            const TJobResult result =
                TLoadJob(settings, frontEnd, delay).Write("COM1", {&flash, "table.hex", &eeprom, "settings.eep"});
            EXPECT_EQ(result, TJobResult::Verified) << frontEnd.LastStatus();
            const std::uint64_t takenNs = clock.MonotonicNs() - frontEnd.passes.front().beganNs;
            ASSERT_EQ(frontEnd.passes.size(), 1u);
            EXPECT_EQ(frontEnd.passes.front().what, "Writing and verifying the flash and the EEPROM");
            EXPECT_NEAR(static_cast<double>(takenNs), static_cast<double>(frontEnd.passes.front().waitsNs),
                        static_cast<double>(takenNs) / 10);
        }
}

TEST(LoadEstimate, EachPassOfTheModelIsPartOfTheLoad)
{
    const std::vector<std::uint8_t> image = Fixture("table.hex");
    for (const char* name : {"90s2313", "tiny2313", "mega328p"}) {
        const TAvrChip* chip = IdentifyChip(FindSimulatedChip(name)->signature).Chip;
        EXPECT_EQ(ProgramWaitsNs(image, ModemLinePace(kDefaultPhaseNs), chip) + VerifyWaitsNs(image, ModemLinePace(kDefaultPhaseNs), chip),
                  LoadWaitsNs(image, ModemLinePace(kDefaultPhaseNs), chip))
            << name;
    }
    // Two instructions a word.
    EXPECT_EQ(FlashReadWaitsNs(2048, ModemLinePace(kDefaultPhaseNs), nullptr), 2 * 2048ull * kModemLineLevelsPerInstruction * kDefaultPhaseNs);
}

TEST(LoadEstimate, SaysHowLongInWordsOnlyOverAMinute)
{
    const struct {
        std::uint64_t seconds;
        const char* said;
    } durations[] = {
        {0, "about 0 s"},    {59, "about 59 s"},     {89, "about 89 s"},         {90, "about 2 min"},
        {629, "about 10 min"}, {3599, "about 1 h"},  {3900, "about 1 h 5 min"},
    };
    for (const auto& d : durations) EXPECT_EQ(DurationText(d.seconds * 1000000000), d.said) << d.seconds;

    EXPECT_EQ(LongLoadText(kLongLoadNs, kDefaultPhaseNs), "");
    const std::string said = LongLoadText(kLongLoadNs + 1000000000, kDefaultPhaseNs);
    EXPECT_NE(said.find("about 61 s at a hold of 100 us"), std::string::npos) << said;
    EXPECT_NE(said.find("--hold-us auto"), std::string::npos) << said;

    EXPECT_EQ(PassTimeText("Reading the flash", kPassWorthTimingNs - 1, kDefaultPhaseNs), "");
    EXPECT_EQ(PassTimeText("Reading the flash", 39300000000ull, kDefaultPhaseNs),
              "Reading the flash takes about 39 s at a hold of 100 us per level.");
    const struct {
        std::uint64_t seconds;
        const char* clock;
    } clocks[] = {{0, "0:00"}, {7, "0:07"}, {281, "4:41"}, {3600, "1:00:00"}, {3905, "1:05:05"}};
    for (const auto& c : clocks) EXPECT_EQ(ClockText(c.seconds * 1000000000 + 999999999), c.clock) << c.seconds;
}

} // namespace
