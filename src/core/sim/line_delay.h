#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <utility>

// What slow level converters hold back: the changes the host made that have
// not reached the chip yet, and the recent history of the chip's data line,
// so that the host sees it as it stood one delay ago. Times are those of
// the monotonic clock; the host's readings must not go backwards.
class LineDelay {
public:
    enum class Line { Rts, Dtr };
    struct Change {
        std::uint64_t dueNs; // when it reaches the chip
        Line line;
        bool asserted;
    };

    void SetDelay(std::uint64_t ns) { delayNs_ = ns; }
    std::uint64_t Delay() const { return delayNs_; }
    bool Idle() const { return pending_.empty(); }

    // Forgets every change on its way and the data line's history, which
    // now stands at `dataLevel`, as when the port is opened afresh.
    void Restart(bool dataLevel);

    // A change the host makes at `nowNs`: it reaches the chip one delay
    // later, and never before a change made earlier.
    void Send(Line line, bool asserted, std::uint64_t nowNs);
    // The oldest change due by `nowNs`, taken off the queue; none when the
    // oldest is not due yet.
    std::optional<Change> TakeDue(std::uint64_t nowNs);

    // The chip put `level` on its data line at `chipNs`.
    void RecordData(bool level, std::uint64_t chipNs);
    // The data line as the host sees it at `hostNs`: as it stood one delay
    // earlier.
    bool DataSeenAt(std::uint64_t hostNs);

private:
    // Folds into the base level every change made by `ns`.
    void ForgetDataBefore(std::uint64_t ns);

    std::uint64_t delayNs_ = 0;
    std::deque<Change> pending_;
    // The level before the oldest change kept, then the changes, oldest first.
    bool dataBase_ = true;
    std::deque<std::pair<std::uint64_t, bool>> dataChanges_;
};
