#pragma once

#include "platform/manual_time.h"
#include "platform/time_source.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>

// A clock of the test's own whose sleeps make the serial device `node` (a
// link to `terminal`) again once `BackIn` milliseconds have passed, as the
// kernel and udev make it after libftdi lets an adapter go. Installed for
// its life.
class NodeBackLater final : public platform::TimeSource {
public:
    NodeBackLater(std::string node, std::string terminal) : node_(std::move(node)), terminal_(std::move(terminal))
    {
        platform::SetTimeSource(this);
    }
    ~NodeBackLater() override { platform::SetTimeSource(nullptr); }
    NodeBackLater(const NodeBackLater&) = delete;
    NodeBackLater& operator=(const NodeBackLater&) = delete;

    void BackIn(std::uint32_t ms) { backAtMs_ = clock.TickCount() + ms; }

    std::uint32_t TickCount() override { return clock.TickCount(); }
    void SleepMs(std::uint32_t ms) override
    {
        clock.SleepMs(ms);
        if (backAtMs_ && clock.TickCount() >= *backAtMs_ && !std::filesystem::exists(node_))
            std::filesystem::create_symlink(terminal_, node_);
    }
    std::uint64_t MonotonicNs() override { return clock.MonotonicNs(); }

    platform::ManualTime clock;

private:
    std::string node_;
    std::string terminal_;
    std::optional<std::uint32_t> backAtMs_;
};
