#pragma once

#include "platform/serial_port.h"

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

// A port that asks the job to stop, as a signal would, once an instruction
// it watches has gone out whole: `stopAfter` sees each instruction's four
// bytes and the chip's four answer bytes, as the lines carried them (DTR
// cleared is a 1 into the chip, CTS unasserted a 1 from it; one DTR
// setting and one CTS reading a bit). Only for the modem lines.
class StoppingPort final : public platform::SerialPort {
public:
    using Bytes = std::array<std::uint8_t, 4>;
    using Watch = std::function<bool(const Bytes& sent, const Bytes& answer)>;

    StoppingPort(std::unique_ptr<platform::SerialPort> inner, Watch stopAfter, std::atomic<bool>& stop)
        : inner_(std::move(inner)), stopAfter_(std::move(stopAfter)), stop_(stop)
    {
    }

    bool SetRts(bool asserted) override { return inner_->SetRts(asserted); }
    bool SetDtr(bool asserted) override
    {
        Shift(sent_, dtrSettings_++, !asserted);
        return inner_->SetDtr(asserted);
    }
    bool ReadCts(bool& asserted) override
    {
        const bool read = inner_->ReadCts(asserted);
        const std::size_t bit = ctsReadings_++;
        Shift(answer_, bit, !asserted);
        if (bit % 32 == 31 && stopAfter_(sent_, answer_)) stop_.store(true);
        return read;
    }

private:
    static void Shift(Bytes& bytes, std::size_t bit, bool one)
    {
        std::uint8_t& byte = bytes[bit % 32 / 8];
        if (bit % 8 == 0) byte = 0;
        byte = static_cast<std::uint8_t>(byte << 1 | (one ? 1 : 0));
    }

    std::unique_ptr<platform::SerialPort> inner_;
    Watch stopAfter_;
    std::atomic<bool>& stop_;
    Bytes sent_{};
    Bytes answer_{};
    std::size_t dtrSettings_ = 0;
    std::size_t ctsReadings_ = 0;
};
