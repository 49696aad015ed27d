#pragma once

#include "platform/serial_port.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>

// A port on which one answer of the chip is misread once, as on a long
// cable (once for all the ports that share the flag `misread`): the `occurrence`-th instruction (counted from 0) whose leading
// bytes are those given gets bit `bit` of its fourth answer byte flipped.
// It follows the instructions from the bits the host puts on DTR (cleared
// is a 1 into the chip), one DTR setting and one CTS reading a bit, so it
// knows an instruction's first three bytes by the time the fourth comes
// back. Only for the modem lines, one line a call.
class MisreadingPort final : public platform::SerialPort {
public:
    struct Target {
        std::uint8_t first;
        std::uint8_t second;
        std::optional<std::uint8_t> third; // any when none
        std::size_t occurrence;
        int bit; // 7 the most significant
    };

    // `misread` is set once the misread happened: a test that expects it
    // checks it, so that another order of instructions cannot pass unnoticed.
    MisreadingPort(std::unique_ptr<platform::SerialPort> inner, const Target& target, bool& misread)
        : inner_(std::move(inner)), target_(target), misread_(misread)
    {
    }

    bool SetRts(bool asserted) override { return inner_->SetRts(asserted); }
    bool SetDtr(bool asserted) override
    {
        const std::size_t bit = dtrSettings_++ % 32;
        if (bit < 24) {
            std::uint8_t& byte = leading_[bit / 8];
            if (bit % 8 == 0) byte = 0;
            byte = static_cast<std::uint8_t>(byte << 1 | (asserted ? 0 : 1));
        }
        return inner_->SetDtr(asserted);
    }
    bool ReadCts(bool& asserted) override
    {
        const bool read = inner_->ReadCts(asserted);
        const std::size_t bit = ctsReadings_++ % 32;
        // Once only, for every port that shares the flag: a job that opens
        // the port again meets a cable that reads right.
        if (bit == 24) flipping_ = !misread_ && Matches() && matches_++ == target_.occurrence;
        if (flipping_ && bit == 24 + static_cast<std::size_t>(7 - target_.bit)) {
            asserted = !asserted;
            misread_ = true;
        }
        return read;
    }

private:
    bool Matches() const
    {
        return leading_[0] == target_.first && leading_[1] == target_.second
               && (!target_.third || leading_[2] == *target_.third);
    }

    std::unique_ptr<platform::SerialPort> inner_;
    Target target_;
    std::array<std::uint8_t, 3> leading_{};
    std::size_t dtrSettings_ = 0;
    std::size_t ctsReadings_ = 0;
    std::size_t matches_ = 0;
    bool flipping_ = false;
    bool& misread_;
};
