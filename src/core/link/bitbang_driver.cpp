// Instructions clocked from a buffer: on an adapter in synchronous bit-bang
// mode, a batch goes out as one stream of pin bytes, in as few transfers as
// the adapter takes, and its answers come back together.

#include "instruction_driver.h"

#include "bitbang_stream.h"
#include "platform/pin_stream.h"
#include "platform/time_source.h"

#include <algorithm>
#include <vector>

namespace {

// The adapter's clock for the link's hold: every level lasts a whole number
// of bytes, never less than the hold.
struct TLevelClock {
    std::uint64_t shortestByteNs;
    std::size_t bytesPerLevel;
};

TLevelClock ClockForHold(platform::PinStream& stream, std::uint32_t holdNs)
{
    const std::uint64_t shortest = std::max<std::uint64_t>(stream.SetShortestByte(holdNs), 1);
    return {shortest, static_cast<std::size_t>((holdNs + shortest - 1) / shortest)};
}

// Clocks the whole stream out, in transfers the adapter takes, into
// `sampled` (a byte for each byte of the stream). A transfer that fails
// ends the stream there: what the chip took of it is unknown, and what
// followed would reach a chip out of step. The link then holds the
// failure, and nothing more is sent on it.
bool RunStream(const TProgrammerLink* link, platform::PinStream& stream, const TBitBangStream& planned,
               std::vector<std::uint8_t>& sampled)
{
    const std::vector<std::uint8_t>& out = planned.Bytes();
    sampled.assign(out.size(), 0xFF);
    const std::size_t limit = std::max<std::size_t>(stream.TransferLimit(), 1);
    stream.WatchForStop(link->StopRequested);
    for (std::size_t done = 0; done < out.size();) {
        const std::size_t count = std::min(limit, out.size() - done);
        if (!stream.Transfer(out.data() + done, sampled.data() + done, count, nullptr)) {
            link->PortFailure = stream.FailureText();
            return false;
        }
        done += count;
    }
    return true;
}

// How one batch becomes streams. A stream takes instructions as long as
// they fit into one transfer (the first of a stream always goes); the
// chip's wait after an instruction goes into the stream as bytes that
// change nothing, unless it would take more than a transfer: then the
// stream ends there and the wait is slept. A stop is
// looked at only between streams, so the chip is never left in the middle
// of an instruction by a stop (an adapter that stops answering is another
// matter: the port gives up on it within a bound, and the link fails).
class TBitBangDriver final : public TInstructionDriver {
public:
    void Clock(const TProgrammerLink* link, std::span<const TInstruction> batch,
               std::span<TInstructionResult> results) override
    {
        platform::PinStream& stream = *link->Port->Stream();
        const TLevelClock clock = ClockForHold(stream, link->PhaseNs);
        const std::size_t limit = std::max<std::size_t>(stream.TransferLimit(), 1);
        std::fill(results.begin(), results.end(), TInstructionResult{});
        for (std::size_t next = 0; next < batch.size() && !StopWasRequested(link);) {
            TBitBangStream planned(stream.Pins(), clock.bytesPerLevel);
            std::uint32_t sleepMs = 0;
            std::size_t end = next;
            while (end < batch.size() && sleepMs == 0) {
                const TInstruction& instruction = batch[end];
                const std::uint64_t waitNs = std::uint64_t{instruction.WaitUs} * 1000;
                const std::uint64_t waitBytes = (waitNs + clock.shortestByteNs - 1) / clock.shortestByteNs;
                const bool slept = waitBytes > limit;
                const std::uint64_t adds = TBitBangStream::InstructionBytes(clock.bytesPerLevel) + (slept ? 0 : waitBytes);
                if (end != next && planned.Size() + adds > limit) break;
                planned.AddInstruction(instruction.Bytes);
                if (slept) sleepMs = WholeMillisecondsFor(instruction.WaitUs);
                else planned.AddIdle(static_cast<std::size_t>(waitBytes));
                ++end;
            }
            std::vector<std::uint8_t> sampled;
            if (!RunStream(link, stream, planned, sampled)) return; // the results stay unsent
            const std::vector<std::uint8_t> answers = planned.Received(sampled);
            for (std::size_t i = next; i < end; ++i) {
                TInstructionResult& result = results[i];
                std::copy_n(answers.begin() + static_cast<std::ptrdiff_t>(4 * (i - next)), 4, result.Answer.begin());
                result.Sent = true;
                result.AsExpected = batch[i].Expected.Matches(result.Answer);
                TellWatcher(link, batch[i].Bytes, result.Answer);
            }
            if (sleepMs != 0) platform::Sleep(sleepMs);
            next = end;
        }
    }

    void Pulse(const TProgrammerLink* link) override
    {
        if (!link->PortFailure.empty()) return;
        platform::PinStream& stream = *link->Port->Stream();
        TBitBangStream planned(stream.Pins(), ClockForHold(stream, link->PhaseNs).bytesPerLevel);
        planned.AddPulse();
        std::vector<std::uint8_t> sampled;
        RunStream(link, stream, planned, sampled);
    }

    // The adapter's clock is set for the link's hold here, as the next
    // batch would set it.
    TLinkPace Pace(const TProgrammerLink* link) const override
    {
        platform::PinStream& stream = *link->Port->Stream();
        const TLevelClock clock = ClockForHold(stream, link->PhaseNs);
        TLinkPace pace;
        pace.ByteNs = std::max<std::uint64_t>(stream.BytePeriodNs(), 1);
        pace.InstructionBytes = TBitBangStream::InstructionBytes(clock.bytesPerLevel);
        pace.TransferBytes = std::max<std::size_t>(stream.TransferLimit(), 1);
        const platform::TByteClockReading found = stream.ByteClock();
        pace.TransferDelayNs = found.Measured ? static_cast<std::uint64_t>(found.TransferDelayNs) : kUsualTransferDelayNs;
        return pace;
    }

private:
    // A USB round trip with the latency timer at its 1 ms least, for an
    // adapter whose transfers were never timed.
    static constexpr std::uint64_t kUsualTransferDelayNs = 1000000;
};

} // namespace

TInstructionDriver& BitBangDriver()
{
    static TBitBangDriver driver;
    return driver;
}
