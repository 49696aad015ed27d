// The driver that clocks instructions from a buffer: the bytes it gives an
// adapter in synchronous bit-bang mode, the answer it reads from the pins
// sampled, and a batch's checks, on both drivers alike.

#include "board_fixture.h"
#include "platform/pin_stream.h"
#include "sim/simulated_ft232r.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

namespace {

using Bytes = std::array<std::uint8_t, 4>;

// The adapter's pins as the board's wiring puts them: TXD D0 (idle high),
// RTS D2, DTR D4, CTS D3; an asserted line is its pin low, and the board's
// converters invert once more, so SCK, MOSI and MISO follow their pins.
constexpr std::uint8_t kTxdIdle = 0x01;
constexpr std::uint8_t kSckHigh = 0x04;
constexpr std::uint8_t kMisoHigh = 0x08;
constexpr std::uint8_t kMosiHigh = 0x10;

// An adapter that keeps what it was given and answers from a script: the
// byte sampled for byte i of the stream is sampler(i, out).
class ScriptedAdapter final : public platform::SerialPort, public platform::PinStream {
public:
    bool SetRts(bool) override { return false; }
    bool SetDtr(bool) override { return false; }
    bool ReadCts(bool&) override { return false; }
    platform::PinStream* Stream() override { return this; }

    std::string Description() const override { return "scripted"; }
    std::uint64_t SetShortestByte(std::uint64_t) override { return shortestByteNs; }
    std::uint64_t BytePeriodNs() const override { return shortestByteNs; }
    std::size_t TransferLimit() const override { return 1u << 20; }
    bool Transfer(const std::uint8_t* out, std::uint8_t* sampled, std::size_t count, std::uint64_t*) override
    {
        for (std::size_t i = 0; i < count; ++i) {
            sent.push_back(out[i]);
            sampled[i] = sampler ? sampler(sent.size() - 1) : 0xFF;
        }
        return true;
    }
    std::uint8_t Pins() const override { return sent.empty() ? kTxdIdle : sent.back(); }

    std::uint64_t shortestByteNs = 40000;
    std::vector<std::uint8_t> sent;
    std::function<std::uint8_t(std::size_t)> sampler;
};

struct ScriptedLink {
    explicit ScriptedLink(std::uint32_t holdNs)
    {
        link.Port = &adapter;
        link.PhaseNs = holdNs;
    }
    ScriptedAdapter adapter;
    TProgrammerLink link{};
};

// What the adapter's pins go through for one instruction, each level
// `perLevel` bytes: per bit the data line set as the clock falls, then the
// clock high; at the end the clock back at rest.
std::vector<std::uint8_t> ExpectedLevels(const Bytes& instruction, std::size_t perLevel)
{
    std::vector<std::uint8_t> stream;
    std::uint8_t mosi = 0;
    for (const std::uint8_t byte : instruction)
        for (int bit = 7; bit >= 0; --bit) {
            mosi = (byte >> bit & 1) != 0 ? kMosiHigh : 0;
            for (const std::uint8_t sck : {std::uint8_t{0}, kSckHigh})
                stream.insert(stream.end(), perLevel, static_cast<std::uint8_t>(kTxdIdle | mosi | sck));
        }
    stream.insert(stream.end(), perLevel, static_cast<std::uint8_t>(kTxdIdle | mosi));
    return stream;
}

TEST(BitBangDriver, OneInstructionIsItsLevelsEachAWholeNumberOfBytes)
{
    struct Case {
        std::uint32_t holdNs;
        std::size_t bytesPerLevel; // the adapter's bytes last at least 40 us
    };
    for (const Case c : {Case{40000, 1}, Case{100000, 3}}) {
        SCOPED_TRACE(c.holdNs);
        ScriptedLink scripted(c.holdNs);
        SendProgrammingEnable(&scripted.link);
        EXPECT_EQ(scripted.adapter.sent, ExpectedLevels({0xAC, 0x53, 0x00, 0x00}, c.bytesPerLevel));
    }
    // 0xAC begins 1, 0, 1, 0, 1, 1; 0x00 ends 0, 0: the first twelve bytes
    // and the last three at one byte a level.
    ScriptedLink scripted(40000);
    SendProgrammingEnable(&scripted.link);
    const std::vector<std::uint8_t>& sent = scripted.adapter.sent;
    ASSERT_EQ(sent.size(), 65u);
    EXPECT_EQ(std::vector<std::uint8_t>(sent.begin(), sent.begin() + 12),
              (std::vector<std::uint8_t>{0x11, 0x15, 0x01, 0x05, 0x11, 0x15, 0x01, 0x05, 0x11, 0x15, 0x11, 0x15}));
    EXPECT_EQ(std::vector<std::uint8_t>(sent.end() - 3, sent.end()), (std::vector<std::uint8_t>{0x01, 0x05, 0x01}));
}

TEST(BitBangDriver, TheAnswerIsTheSampleThatComesBackForEachRisingEdgesFirstByte)
{
    // Bit j of the instruction takes 2 levels of 2 bytes; its clock rises
    // at byte 4j + 2, and the adapter reads the pins just before that byte
    // goes out. Every other sample says the opposite, so a sample taken a
    // byte early or late shows.
    const Bytes answer{0x12, 0x34, 0x53, 0xA5};
    ScriptedLink scripted(80000);
    scripted.adapter.sampler = [&](std::size_t i) {
        const std::size_t bit = i / 4;
        const bool one = bit < 32 && (answer[bit / 8] >> (7 - bit % 8) & 1) != 0;
        const bool level = i % 4 == 2 ? one : !one;
        return static_cast<std::uint8_t>(level ? kMisoHigh : 0);
    };
    TInstruction instruction;
    instruction.Bytes = {0xAC, 0x53, 0x00, 0x00};
    TInstructionResult result;
    ClockInstructions(&scripted.link, {&instruction, 1}, {&result, 1});
    EXPECT_TRUE(result.Sent);
    EXPECT_EQ(result.Answer, answer);
}

// A chip that stops echoing after four instructions: the fifth of a batch
// is the first that fails, on either driver.
TEST(BitBangDriver, ABatchWhoseFifthEchoIsWrongFailsAtTheFifth)
{
    for (const bool behindFt232r : {false, true}) {
        SCOPED_TRACE(behindFt232r ? "bit-bang" : "modem lines");
        BoardFixture f(*FindSimulatedChip("tiny2313"));
        SimulatedFt232r adapter(f.board);
        if (behindFt232r) {
            f.port.reset();
            f.port = adapter.Open();
            f.link.Port = f.port.get();
        }
        ASSERT_TRUE(EnableProgramming(&f.link));
        f.board.StopEchoingAfter(4);
        const std::vector<std::uint32_t> addresses{0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77};
        std::vector<TByteRead> read(addresses.size());
        ReadEepromBytes(&f.link, addresses, read);
        for (std::size_t i = 0; i < read.size(); ++i) EXPECT_EQ(read[i].Echoed, i < 4) << "read " << i;
        EXPECT_EQ(f.board.Instructions().size(), 1 + addresses.size());
        f.port.reset(); // before the adapter it came from
    }
}

} // namespace
