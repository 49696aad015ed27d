#pragma once

#include "communic.h"
#include "load_estimate.h"

#include <cstdint>
#include <span>

// The two ways instructions reach the chip, behind ClockInstructions and
// PulseClock: one modem line a call, paced by the busy-wait; or a stream of
// pin bytes that an adapter clocks itself.
class TInstructionDriver {
public:
    virtual void Clock(const TProgrammerLink* link, std::span<const TInstruction> batch,
                       std::span<TInstructionResult> results) = 0;
    virtual void Pulse(const TProgrammerLink* link) = 0;
    // What the link's lines cost at its hold, as this driver clocks them.
    virtual TLinkPace Pace(const TProgrammerLink* link) const = 0;

protected:
    ~TInstructionDriver() = default;
};

TInstructionDriver& ModemLineDriver();
TInstructionDriver& BitBangDriver();

// The driver for the link's port.
TInstructionDriver& DriverFor(const TProgrammerLink* link);

// Tells the link's watcher of an instruction sent.
void TellWatcher(const TProgrammerLink* link, const TInstructionBytes& sent, const TInstructionBytes& answer);

// Sleeps are whole milliseconds; a write time is never cut short.
constexpr std::uint32_t WholeMillisecondsFor(std::uint32_t us) { return (us + 999) / 1000; }
