#include "sim/sim_target.h"

#include <algorithm>
#include <cctype>

namespace {

constexpr std::string_view kSim = "sim";
constexpr std::string_view kSimPrefix = "sim:";
constexpr std::string_view kFt232r = "sim-ft232r";
constexpr std::string_view kFt232rPrefix = "sim-ft232r:";

bool StartsWith(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

// A word that can only mean a chip. A single letter is a Windows drive
// ("sim:C:\\flash.bin"), which starts a file name.
bool IsPlainWord(std::string_view text)
{
    return text.size() > 1 &&
           std::all_of(text.begin(), text.end(), [](char c) { return std::isalnum(static_cast<unsigned char>(c)); });
}

// A plain word written as AVR part names are: a family ("tiny", "mega",
// "90s", "usb", or "t", "m" as -p abbreviates them), "at" before it or
// not, then a digit: "m168", "attiny26", "90s1234". Such a word after
// "sim:" is a chip meant, never a file, even when the board has no such
// chip; "myflash" stays a file.
bool LooksLikeAChipName(std::string_view text)
{
    if (!IsPlainWord(text)) return false;
    std::string word(text);
    std::transform(word.begin(), word.end(), word.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (word.rfind("at", 0) == 0) word.erase(0, 2);
    for (const std::string_view family : {"tiny", "mega", "xmega", "90s", "90can", "90pwm", "usb", "t", "m", "x"})
        if (word.size() > family.size() && word.rfind(family, 0) == 0
            && std::isdigit(static_cast<unsigned char>(word[family.size()])))
            return true;
    return false;
}

std::optional<SimTarget> NoSuchChip(std::string_view name, std::string* whyNot)
{
    if (whyNot)
        *whyNot = "no such chip on the simulated board: \"" + std::string(name) + "\" (known: " +
                  SimulatedChipNames() + ")";
    return std::nullopt;
}

// What follows "sim:".
std::optional<SimTarget> ParseRest(std::string_view rest, std::string* whyNot)
{
    const SimulatedChip& fallback = DefaultSimulatedChip();
    if (rest.empty()) return SimTarget{&fallback, {}};
    if (const SimulatedChip* chip = FindSimulatedChip(rest)) return SimTarget{chip, {}};
    if (LooksLikeAChipName(rest)) return NoSuchChip(rest, whyNot);

    const std::size_t colon = rest.find(':');
    if (colon != std::string_view::npos) {
        const std::string_view head = rest.substr(0, colon);
        if (const SimulatedChip* chip = FindSimulatedChip(head))
            return SimTarget{chip, std::string(rest.substr(colon + 1))};
        if (IsPlainWord(head)) return NoSuchChip(head, whyNot);
    }
    return SimTarget{&fallback, std::string(rest)};
}

} // namespace

bool NamesSimulatedBoard(std::string_view target)
{
    return target == kSim || StartsWith(target, kSimPrefix) || target == kFt232r || StartsWith(target, kFt232rPrefix);
}

std::optional<SimTarget> ParseSimTarget(std::string_view target, std::string* whyNot)
{
    if (!NamesSimulatedBoard(target)) {
        if (whyNot) *whyNot = "not the simulated board";
        return std::nullopt;
    }
    const bool behindFt232r = StartsWith(target, kFt232r);
    const std::string_view name = behindFt232r ? kFt232r : kSim;
    std::optional<SimTarget> named = target == name ? SimTarget{&DefaultSimulatedChip(), {}}
                                                    : ParseRest(target.substr(name.size() + 1), whyNot);
    if (named) named->behindFt232r = behindFt232r;
    return named;
}
