#include "platform/manual_time.h"
#include "platform/time_source.h"
#include "sim/simulated_board.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <vector>

namespace {

using Bytes = std::array<std::uint8_t, 4>;

constexpr Bytes kProgrammingEnable{0xAC, 0x53, 0x00, 0x00};

Bytes ReadSignature(std::uint8_t index) { return {0x30, 0x00, index, 0x00}; }

// A board with limits on a manual clock, clocked as the programmer clocks
// it (data, a phase, CTS read, clock high for a phase, clock low for a
// phase), with the clock moved by hand: no real time counts.
struct LimitedBoard {
    explicit LimitedBoard(const BoardLimits& limits)
    {
        platform::SetTimeSource(&time);
        time.Advance(kLongAgo); // the chip's last edge is far in the past
        board.SetLimits(limits);
        port = board.Connect();
    }
    // A board with no limits of its own that follows its chip's clock, as
    // the low fuse `low` selects it (a crystal: the board's, 16 MHz).
    LimitedBoard(const SimulatedChip& chip, std::uint8_t low) : board(chip)
    {
        platform::SetTimeSource(&time);
        time.Advance(kLongAgo);
        board.SetFuse(0, low);
        board.FollowTheChipsClock(16000000);
        port = board.Connect();
    }
    ~LimitedBoard()
    {
        port.reset();
        platform::SetTimeSource(nullptr);
    }
    LimitedBoard(const LimitedBoard&) = delete;
    LimitedBoard& operator=(const LimitedBoard&) = delete;

    // One clock pulse with `one` on the data line; returns the bit CTS
    // showed before the pulse. The converters invert: DTR asserted is a 0,
    // RTS asserted holds the clock low, CTS asserted is a 0 from the chip.
    bool ClockBit(bool one, std::uint64_t highNs, std::uint64_t lowNs)
    {
        port->SetDtr(!one);
        time.Advance(lowNs);
        bool ctsAsserted = false;
        port->ReadCts(ctsAsserted);
        port->SetRts(false);
        time.Advance(highNs);
        port->SetRts(true);
        time.Advance(lowNs);
        return !ctsAsserted;
    }

    // The pulse of bit `shortBit` (7 is the first) stays high only
    // `shortHighNs`.
    std::uint8_t ClockByte(std::uint8_t value, std::uint64_t phaseNs, int shortBit = -1,
                           std::uint64_t shortHighNs = 0)
    {
        port->SetRts(true);
        std::uint8_t received = 0;
        for (int bit = 7; bit >= 0; --bit) {
            const auto mask = static_cast<std::uint8_t>(1u << bit);
            const std::uint64_t highNs = bit == shortBit ? shortHighNs : phaseNs;
            if (ClockBit((value & mask) != 0, highNs, phaseNs)) received |= mask;
        }
        return received;
    }

    Bytes Send(const Bytes& bytes, std::uint64_t phaseNs)
    {
        Bytes answer{};
        for (std::size_t i = 0; i < bytes.size(); ++i) answer[i] = ClockByte(bytes[i], phaseNs);
        return answer;
    }

    // Lets every change still on its way reach the chip.
    void Settle()
    {
        time.Advance(board.Limits().lineDelayNs + 1);
        bool cts = false;
        port->ReadCts(cts);
    }

    std::vector<Bytes> Received() const
    {
        std::vector<Bytes> received;
        for (const auto& instruction : board.Instructions()) received.push_back(instruction.bytes);
        return received;
    }

    static constexpr std::uint64_t kLongAgo = 1000000000;

    platform::ManualTime time;
    SimulatedBoard board;
    std::unique_ptr<platform::SerialPort> port;
};

// The echo of Programming Enable and the three signature bytes, as the host
// read them.
struct Answers {
    std::uint8_t echo;
    std::array<std::uint8_t, 3> signature;
};

Answers EnableAndReadSignature(LimitedBoard& limited, std::uint64_t phaseNs)
{
    Answers answers{};
    answers.echo = limited.Send(kProgrammingEnable, phaseNs)[2];
    for (std::uint8_t i = 0; i < 3; ++i)
        answers.signature[i] = limited.Send(ReadSignature(i), phaseNs)[3];
    return answers;
}

bool BeginsWith(const std::vector<Bytes>& received, const std::vector<Bytes>& sent)
{
    return received.size() >= sent.size() && std::equal(sent.begin(), sent.end(), received.begin());
}

const std::vector<Bytes> kEnableAndSignature{kProgrammingEnable, ReadSignature(0), ReadSignature(1),
                                             ReadSignature(2)};

TEST(BoardLimits, NoneByDefaultAndNoneAgainAfterTheyAreTakenAway)
{
    LimitedBoard limited(BoardLimits{});
    EXPECT_EQ(limited.board.Limits().lineDelayNs, 0u);
    EXPECT_EQ(limited.board.Limits().shortestChipPhaseNs, 0u);
    // Levels held for no time at all: only a board without limits follows.
    EXPECT_EQ(EnableAndReadSignature(limited, 0).signature, limited.board.Chip().signature);

    limited.board.SetLimits({1000, 1000});
    limited.Send(kProgrammingEnable, 2000);
    limited.Settle();
    limited.board.SetLimits({});
    limited.board.ClearHistory();
    const Answers answers = EnableAndReadSignature(limited, 0);
    EXPECT_EQ(answers.echo, kProgrammingEnable[1]);
    EXPECT_EQ(answers.signature, limited.board.Chip().signature);
    EXPECT_EQ(limited.Received(), kEnableAndSignature);
}

// The clock and the data to the chip are held back alike, so the chip
// always receives what was sent; the host reads the right answer only when
// it waits for the chip's bit to come back through the converters.
TEST(BoardLimits, SlowConvertersGiveWrongAnswersToAHostThatReadsTooSoon)
{
    constexpr std::uint64_t kDelayNs = 40000;
    struct Case {
        std::uint64_t phaseNs;
        bool hostReadsRight;
    };
    for (const Case& c : {Case{kDelayNs, true}, Case{3 * kDelayNs, true}, Case{kDelayNs - 1, false},
                          Case{kDelayNs / 4, false}}) {
        SCOPED_TRACE(c.phaseNs);
        LimitedBoard limited({kDelayNs, 0});
        const std::uint64_t startNs = limited.time.MonotonicNs();
        const Answers answers = EnableAndReadSignature(limited, c.phaseNs);
        limited.Settle();

        EXPECT_EQ(limited.Received(), kEnableAndSignature);
        // The first rising edge left the host one phase in and reached
        // the chip one delay later.
        ASSERT_FALSE(limited.board.Instructions().empty());
        EXPECT_EQ(limited.board.Instructions()[0].startNs, startNs + c.phaseNs + kDelayNs);
        EXPECT_EQ(answers.echo == kProgrammingEnable[1], c.hostReadsRight);
        EXPECT_EQ(answers.signature == limited.board.Chip().signature, c.hostReadsRight);
    }
}

// A clock level shorter than the chip can see loses its edges: the chip
// takes in fewer bits than were sent, and so other bytes.
TEST(BoardLimits, ASlowChipReceivesWrongBytesFromPhasesShorterThanItSees)
{
    constexpr std::uint64_t kShortestNs = 10000;
    struct Case {
        std::uint64_t phaseNs;
        bool chipReceivesRight;
    };
    for (const Case& c : {Case{kShortestNs, true}, Case{5 * kShortestNs, true}, Case{kShortestNs - 1, false},
                          Case{kShortestNs / 3, false}, Case{1, false}}) {
        SCOPED_TRACE(c.phaseNs);
        LimitedBoard limited({0, kShortestNs});
        const std::uint64_t startNs = limited.time.MonotonicNs();
        const Answers answers = EnableAndReadSignature(limited, c.phaseNs);
        // A programmer carrying on regardless: the chip takes whatever
        // it makes of these, without harm to the board.
        for (std::uint16_t word = 0; word < 16; ++word)
            limited.Send({0x40, 0x00, static_cast<std::uint8_t>(word), static_cast<std::uint8_t>(word)}, c.phaseNs);

        EXPECT_EQ(BeginsWith(limited.Received(), kEnableAndSignature), c.chipReceivesRight);
        EXPECT_EQ(answers.echo == kProgrammingEnable[1], c.chipReceivesRight);
        EXPECT_EQ(answers.signature == limited.board.Chip().signature, c.chipReceivesRight);
        if (c.chipReceivesRight) {
            ASSERT_FALSE(limited.board.Instructions().empty());
            EXPECT_EQ(limited.board.Instructions()[0].startNs, startNs + c.phaseNs);
        }
    }
}

// As with a real chip: Programming Enable again and again, with one more
// clock pulse each time its echo fails, brings a chip that lost pulses
// back in step with the host.
TEST(BoardLimits, ASlowChipThatLostPulsesIsBroughtBackInStep)
{
    constexpr std::uint64_t kShortestNs = 10000;
    constexpr std::uint64_t kPhaseNs = 2 * kShortestNs;
    constexpr int kLostPulses = 2;
    LimitedBoard limited({0, kShortestNs});
    // One pulse of each of the first two bytes too short to be seen whole:
    // the chip takes it with the next as a single pulse.
    limited.ClockByte(kProgrammingEnable[0], kPhaseNs, 5, kShortestNs / 2);
    limited.ClockByte(kProgrammingEnable[1], kPhaseNs, 2, kShortestNs / 2);
    limited.ClockByte(kProgrammingEnable[2], kPhaseNs);
    limited.ClockByte(kProgrammingEnable[3], kPhaseNs);
    EXPECT_TRUE(limited.board.Instructions().empty()); // still short of 32 bits

    int extraPulses = 0;
    bool inStep = false;
    for (int attempt = 0; attempt < 32 && !inStep; ++attempt) {
        inStep = limited.Send(kProgrammingEnable, kPhaseNs)[2] == kProgrammingEnable[1];
        if (!inStep) {
            limited.ClockBit(false, kPhaseNs, kPhaseNs);
            ++extraPulses;
        }
    }
    ASSERT_TRUE(inStep);
    EXPECT_EQ(extraPulses, kLostPulses);
    ASSERT_FALSE(limited.board.Instructions().empty());
    EXPECT_EQ(limited.board.Instructions().back().bytes, kProgrammingEnable);
    EXPECT_TRUE(limited.board.Instructions().back().executed);
    for (std::uint8_t i = 0; i < 3; ++i)
        EXPECT_EQ(limited.Send(ReadSignature(i), kPhaseNs)[3], limited.board.Chip().signature[i]);
}

// A board that follows its chip's clock: each clock level must last more
// than two cycles of the clock the low fuse selects (three from 12 MHz), so
// the chip misses levels just shorter than that and answers at longer ones.
TEST(BoardLimits, TheChipFollowsTheClockItsLowFuseSelects)
{
    const struct {
        const char* chip;
        std::uint8_t low;
        const char* clock;
        std::uint64_t missedNs;
        std::uint64_t seenNs;
    } cases[] = {
        {"mega328p", 0x62, "the 8 MHz RC divided by 8", 1900, 2100},
        {"mega328p", 0xE2, "the 8 MHz RC", 240, 260},
        {"mega328p", 0xFF, "the board's 16 MHz crystal", 180, 200},
        {"mega328p", 0x63, "the 128 kHz oscillator divided by 8", 124000, 126000},
        {"tiny13", 0x6A, "9.6 MHz divided by 8", 1600, 1700},
        {"tiny13", 0x69, "4.8 MHz divided by 8", 3300, 3400},
        {"tiny2313", 0x64, "8 MHz divided by 8", 1900, 2100},
        {"tiny85", 0xE1, "the PLL's 16 MHz", 180, 200},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.chip) + ", " + c.clock);
        const SimulatedChip& chip = *FindSimulatedChip(c.chip);
        {
            LimitedBoard limited(chip, c.low);
            const Answers answers = EnableAndReadSignature(limited, c.missedNs);
            EXPECT_FALSE(answers.echo == 0x53 && answers.signature == chip.signature) << "answered too short levels";
        }
        LimitedBoard limited(chip, c.low);
        const Answers answers = EnableAndReadSignature(limited, c.seenNs);
        EXPECT_EQ(answers.echo, 0x53);
        EXPECT_EQ(answers.signature, chip.signature);
    }
    // The AT90S family has no clock figures: the board has nothing to follow.
    LimitedBoard at90s(DefaultSimulatedChip(), 0xFF);
    EXPECT_EQ(EnableAndReadSignature(at90s, 100).echo, 0x53);
}

} // namespace
