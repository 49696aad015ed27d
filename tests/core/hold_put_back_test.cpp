// What the measured hold may write of its own accord: a fuse that a failed
// trial changed, put back from two readings alike, and only a value the
// fuse job would write without a question. A misread never writes a fuse.

#include "answering_front_end.h"
#include "board_as_port.h"
#include "board_as_port.h"
#include "flipping_port.h"
#include "job_clock.h"
#include "job_images.h"
#include "fuse_values.h"
#include "load_job.h"
#include "port_opener.h"
#include "sent_instructions.h"
#include "sim/simulated_board.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

namespace {

std::vector<std::uint8_t> Image(const std::string& text) { return {text.begin(), text.end()}; }

// Write Fuse, Write Fuse High, Write Extended Fuse, Write Lock.
bool IsFuseOrLockWrite(const SimulatedBoard::Instruction& i)
{
    return i.bytes[0] == 0xAC && (i.bytes[1] == 0xA0 || i.bytes[1] == 0xA8 || i.bytes[1] == 0xA4 || i.bytes[1] == 0xE0);
}

bool Contains(const std::vector<std::string>& texts, const std::string& part)
{
    return std::any_of(texts.begin(), texts.end(),
                       [&](const std::string& text) { return text.find(part) != std::string::npos; });
}

// A Load with --hold-us auto of a small image through the port that
// `connect` makes: its result and all it told its front end.
struct AutoLoad {
    AutoLoad(const std::function<std::unique_ptr<platform::SerialPort>()>& connect)
    {
        SetPortOpener([&](const std::string&, std::string*) { return connect(); });
        TLoadSettings settings;
        settings.MeasureHold = true;
        TDelayLoop delay;
        result = TLoadJob(settings, frontEnd, delay).LoadImage("COM1", Image(kText), "t.hex");
        SetPortOpener({});
    }

    static inline const std::string kText = Records({{0x0000, Counting(16, 3)}});
    JobClock clock;
    AnsweringFrontEnd frontEnd;
    TJobResult result;
};

// Programming Enable and the three signature reads, twice, come first: 224
// CTS readings. Then the fuses are read, low, high, extended and lock, each
// value in its instruction's last eight readings, most significant first.
constexpr std::size_t kFirstFuseRead = 224;
constexpr std::size_t FuseBitReading(std::size_t fuseInstruction, int bit)
{
    return kFirstFuseRead + 32 * fuseInstruction + 24 + static_cast<std::size_t>(7 - bit);
}

// One bit of the fuses misread before the trials: RSTDISBL (high bit 7),
// DWEN (high bit 6), a CKSEL bit of the low fuse. Written back, any of
// them would cut the programmer off or stop the chip's clock. The two
// readings disagree, so nothing is written and nothing erased.
TEST(HoldPutBack, AMisreadFuseBitBeforeTheTrialsWritesNothingAndTheJobIsNotOk)
{
    const struct {
        const char* what;
        std::size_t reading;
    } cases[] = {
        {"high fuse bit 7 (RSTDISBL)", FuseBitReading(1, 7)},
        {"high fuse bit 6 (DWEN)", FuseBitReading(1, 6)},
        {"low fuse bit 0 (CKSEL0)", FuseBitReading(0, 0)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SimulatedBoard board(*FindSimulatedChip("mega328p"));
        board.SetLimits({8000, 0}); // the shortest trials fail here
        const std::uint8_t fuses[] = {board.Fuse(0), board.Fuse(1), board.Fuse(2)};
        const AutoLoad run([&]() -> std::unique_ptr<platform::SerialPort> {
            return std::make_unique<FlippingPort>(board.Connect(), FlippingPort::Line::Cts, c.reading);
        });
        EXPECT_EQ(run.result, TJobResult::NoAnswer);
        EXPECT_EQ(CountSent(board, IsFuseOrLockWrite), 0u);
        EXPECT_EQ(ChipErases(board), 0u);
        for (int byte = 0; byte < 3; ++byte) EXPECT_EQ(board.Fuse(byte), fuses[byte]) << byte;
        EXPECT_TRUE(Contains(run.frontEnd.warnings, "The fuses read differently twice"));
    }
}

// Trials that all pass sent the chip nothing it misheard: no fuse is
// written back, whatever the readings around them.
TEST(HoldPutBack, NoFuseIsWrittenWhenNoTrialFailed)
{
    SimulatedBoard board(*FindSimulatedChip("mega328p"));
    const AutoLoad run([&] { return board.Connect(); });
    ASSERT_EQ(run.result, TJobResult::Verified);
    EXPECT_EQ(CountSent(board, IsFuseOrLockWrite), 0u);
    ExpectFlashHolds(board, AutoLoad::kText);
}

// Stands for a trial gone wrong in the worst way: at the first clock phase
// shorter than the default, `hit` changes the chip as if a garbled
// instruction had written it.
class HitByATrial final : public platform::SerialPort {
public:
    HitByATrial(SimulatedBoard& board, std::function<void()> hit) : inner_(board.Connect()), hit_(std::move(hit)) {}
    bool SetRts(bool asserted) override
    {
        const std::uint64_t now = platform::MonotonicNs();
        if (hit_ && lastEdgeNs_ != 0 && now - lastEdgeNs_ < kDefaultPhaseNs / 2) {
            hit_();
            hit_ = nullptr;
        }
        lastEdgeNs_ = now;
        return inner_->SetRts(asserted);
    }
    bool SetDtr(bool asserted) override { return inner_->SetDtr(asserted); }
    bool ReadCts(bool& asserted) override { return inner_->ReadCts(asserted); }

private:
    std::unique_ptr<platform::SerialPort> inner_;
    std::function<void()> hit_;
    std::uint64_t lastEdgeNs_ = 0;
};

// A chip on a crystal (low fuse 0xFF) or an external clock (0xE0), whose
// trial changed the low fuse to the 8 MHz oscillator: writing its fuse back
// is what the fuse job asks the operator about, so the job stops before the
// erase and says how to put it back by hand.
TEST(HoldPutBack, APutBackTheFuseJobWouldAskAboutStopsUnerasedWithTheCommand)
{
    for (const std::uint8_t before : {std::uint8_t{0xFF}, std::uint8_t{0xE0}}) {
        SCOPED_TRACE(int{before});
        SimulatedBoard board(*FindSimulatedChip("mega328p"));
        board.SetLimits({8000, 0});
        board.SetFuse(0, before);
        const AutoLoad run([&]() -> std::unique_ptr<platform::SerialPort> {
            return std::make_unique<HitByATrial>(board, [&board] { board.SetFuse(0, 0x62); });
        });
        EXPECT_EQ(run.result, TJobResult::Refused);
        EXPECT_EQ(CountSent(board, IsFuseOrLockWrite), 0u);
        EXPECT_EQ(ChipErases(board), 0u);
        EXPECT_EQ(board.Fuse(0), 0x62);
        EXPECT_TRUE(Contains(run.frontEnd.warnings, "Nothing was erased. To put it back: tarnwick-cli -p m328p fuses --low "
                                                        + FuseHex(before)));
    }
}

// A programmed lock bit 1 locks the fuses until a Chip Erase: a fuse that
// a failed trial changed cannot be written back. The job ends not ok
// before the erase, with the command that puts the fuse back.
TEST(HoldPutBack, AFuseThatCannotBeWrittenBackEndsTheJobWithTheCommand)
{
    SimulatedBoard board(*FindSimulatedChip("mega328p"));
    {
        const BoardAsPort com1(board);
        JobClock clock;
        TLoadSettings settings;
        AnsweringFrontEnd frontEnd;
        TDelayLoop delay;
        TFuseValues lock{};
        lock[Index(TFuseTarget::Lock)] = 0xFE;
        TFuseValues read{};
        ASSERT_EQ(TLoadJob(settings, frontEnd, delay).WriteFuses("COM1", lock, false, read), TJobResult::Verified);
    }
    board.SetLimits({8000, 0});
    board.ClearHistory();
    const AutoLoad run([&]() -> std::unique_ptr<platform::SerialPort> {
        return std::make_unique<HitByATrial>(board, [&board] { board.SetFuse(0, 0x42); });
    });
    EXPECT_EQ(run.result, TJobResult::NoAnswer);
    EXPECT_EQ(ChipErases(board), 0u);
    EXPECT_EQ(board.Fuse(0), 0x42);
    EXPECT_TRUE(Contains(run.frontEnd.warnings, "could not be written back. Nothing was erased: check the fuses before "
                                                "anything else (tarnwick-cli -p m328p fuses --low 0x62)"));
}

// A clock the fuses name as too slow for the default hold (0x63 on an
// ATmega328P: 16 kHz, two cycles 125 us) is never undercut: no trial is
// sent, and the Load goes at twice what that clock needs.
TEST(HoldPutBack, AClockTheFusesNameTooSlowForTheDefaultGetsNoTrial)
{
    SimulatedBoard board(*FindSimulatedChip("mega328p"));
    board.SetFuse(0, 0x63);
    const AutoLoad run([&]() -> std::unique_ptr<platform::SerialPort> {
        return std::make_unique<HitByATrial>(board, [&board] { board.SetFuse(0, 0x62); });
    });
    EXPECT_EQ(run.result, TJobResult::Verified);
    EXPECT_EQ(board.Fuse(0), 0x63) << "a level shorter than the default went out";
    EXPECT_TRUE(Contains(run.frontEnd.statuses, "Hold 250 us per level: the clock the fuses name needs it (16 kHz"));
    ExpectFlashHolds(board, AutoLoad::kText);
}

// EESAVE keeps the EEPROM through the erase, and with it a byte a failed
// trial might have written there: it is put back as it was.
TEST(HoldPutBack, AnEepromByteAFailedTrialChangedUnderEesaveIsPutBack)
{
    SimulatedBoard board(*FindSimulatedChip("mega328p"));
    board.SetLimits({8000, 0});
    board.SetFuse(1, static_cast<std::uint8_t>(board.Fuse(1) & ~0x08)); // EESAVE programmed
    for (std::size_t i = 0; i < 16; ++i) board.MutableEeprom()[i] = static_cast<std::uint8_t>(0x40 + i);
    const std::vector<std::uint8_t> eeprom = board.Eeprom();
    bool hit = false;
    const AutoLoad run([&]() -> std::unique_ptr<platform::SerialPort> {
        return std::make_unique<HitByATrial>(board, [&] {
            board.MutableEeprom()[0x80] = 0x00;
            hit = true;
        });
    });
    ASSERT_TRUE(hit);
    EXPECT_EQ(run.result, TJobResult::Verified);
    EXPECT_EQ(board.Eeprom(), eeprom);
    ExpectFlashHolds(board, AutoLoad::kText);
}

} // namespace
