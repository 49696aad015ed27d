#pragma once

#include <optional>
#include <utility>

// No write rests on one reading. One misread bit on a long cable or a noisy
// adapter can name another chip (and other cut-off bits), skip a clock
// question, or put a wrong byte back into an EEPROM the operator meant to
// keep. So every value that a decision to write depends on is read twice,
// at no shorter than the default hold, and the operations that write take
// the value only as a TAgreed: a reading that could not have come from two
// readings that differ. There is no other way to make one.

template <typename T>
class TAgreed;

// Both readings of a value, kept apart: a question that depends on the
// value is asked if either reading would ask it, before the two are
// compared.
template <typename T>
struct TTwoReadings {
    T First{};
    T Second{};

    bool Alike() const { return First == Second; }
    // True when `asks` holds for either reading.
    template <typename Asks>
    bool EitherWould(Asks asks) const
    {
        return asks(First) || asks(Second);
    }
};

template <typename T>
class TAgreed {
public:
    const T& operator*() const { return value_; }

private:
    explicit TAgreed(T value) : value_(std::move(value)) {}
    T value_;

    template <typename U>
    friend std::optional<TAgreed<U>> AgreedOf(const TTwoReadings<U>& readings);
};

// The value both readings gave; none when they differ.
template <typename U>
std::optional<TAgreed<U>> AgreedOf(const TTwoReadings<U>& readings)
{
    if (!readings.Alike()) return std::nullopt;
    return TAgreed<U>(readings.First);
}
