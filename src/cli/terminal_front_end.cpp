#include "terminal_front_end.h"

#include "failure_advice.h"
#include "instruction_names.h"
#include "load_estimate.h"
#include "platform/console.h"
#include "platform/time_source.h"

#include <algorithm>
#include <cctype>
#include <cstring>

namespace {

constexpr int kBarWidth = 40;
constexpr char kProgram[] = "tarnwick-cli";

// The answer without its line end and surrounding blanks, in lower case.
std::string Normalized(const char* line)
{
    std::string text(line);
    const auto blank = [](unsigned char c) { return std::isspace(c) != 0; };
    text.erase(text.begin(), std::find_if_not(text.begin(), text.end(), blank));
    text.erase(std::find_if_not(text.rbegin(), text.rend(), blank).base(), text.end());
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// A byte of a difference in the file's order, "--" where the file names
// none.
std::string ByteText(std::uint8_t value, bool named)
{
    char text[3] = "--";
    if (named) std::snprintf(text, sizeof text, "%02X", unsigned{value});
    return text;
}

// "Writing, please wait...", "Verifying...": a text that announces work
// under way, which a progress bar follows. Any other status text concludes.
bool AnnouncesWork(const std::string& text)
{
    return text.size() >= 3 && text.compare(text.size() - 3, 3, "...") == 0;
}

// The word's two bytes as the file lists them: its low byte first.
std::string WordBytes(std::uint16_t value, std::uint16_t namedMask)
{
    return ByteText(static_cast<std::uint8_t>(value >> 8), (namedMask & 0xFF00) != 0) + " "
           + ByteText(static_cast<std::uint8_t>(value & 0xFF), (namedMask & 0x00FF) != 0);
}

} // namespace

TTerminalFrontEnd::TTerminalFrontEnd(Choices choices, std::FILE* input, std::FILE* output, std::FILE* errors)
    : choices_(choices), input_(input), output_(output), errors_(errors)
{
}

// Asks until the answer is one it knows; end of input, or a read that
// Ctrl-C interrupted, is a cancel.
bool TTerminalFrontEnd::Confirm(const std::string& prompt)
{
    if (choices_.AnswerPrompts) return true;
    EraseProgress();
    platform::DropTypedAhead(input_);
    std::string asked = prompt;
    if (choices_.SimulatedBoard) {
        // The prompts are the board's; a simulated board has no jumper.
        asked += "\n(A simulated board: no jumper needs moving.";
        asked += toldAboutYes_ ? ")" : " --yes answers every prompt at once.)";
        toldAboutYes_ = true;
    }
    asked = TerminalPrompt(asked);
    bool answered = false;
    bool goOn = AskOnce(asked + "\n[Enter = go on, n = cancel] ", answered);
    while (!answered) goOn = AskOnce("Please answer Enter (or y) to go on, n to cancel: ", answered);
    return goOn;
}

bool TTerminalFrontEnd::ConfirmUnsafe(const std::string& prompt)
{
    EraseProgress();
    platform::DropTypedAhead(input_);
    std::fputs((TerminalPrompt(prompt) + "\n[type yes to go on; anything else cancels] ").c_str(), output_);
    std::fflush(output_);
    char line[256];
    if (!platform::ReadAnswerLine(line, sizeof line, input_)) {
        std::fputc('\n', output_);
        return false;
    }
    if (!platform::IsTerminal(input_)) std::fputc('\n', output_);
    return Normalized(line) == "yes";
}

bool TTerminalFrontEnd::AskOnce(const std::string& prompt, bool& answered)
{
    std::fputs(prompt.c_str(), output_);
    std::fflush(output_);
    char line[256];
    answered = true;
    if (!platform::ReadAnswerLine(line, sizeof line, input_)) {
        std::fputc('\n', output_);
        return false;
    }
    // An answer from a pipe shows on no screen: end the prompt's line.
    if (!platform::IsTerminal(input_)) std::fputc('\n', output_);
    const std::string answer = Normalized(line);
    if (answer.empty() || answer == "y" || answer == "yes") return true;
    if (answer == "n" || answer == "no") return false;
    // The rest of a line too long for the buffer is no new answer.
    while (std::strchr(line, '\n') == nullptr && platform::ReadAnswerLine(line, sizeof line, input_)) {}
    answered = false;
    return false;
}

void TTerminalFrontEnd::Warn(const std::string& text)
{
    CountHiddenDifferences();
    PrintLine(errors_, std::string(kProgram) + ": " + text);
}

void TTerminalFrontEnd::SetStatusText(const std::string& text)
{
    CountHiddenDifferences();
    if (choices_.Quiet || text == lastStatus_) return;
    lastStatus_ = text;
    if (!AnnouncesWork(text)) EndProgress();
    PrintLine(output_, text);
}

void TTerminalFrontEnd::SetErrorText(const std::string& text)
{
    CountHiddenDifferences();
    if (text.find("Communication error") != std::string::npos || text.find("Communications error") != std::string::npos)
        linkFault_ = true;
    lastStatus_ = text;
    PrintLine(output_, text);
}

void TTerminalFrontEnd::ReportDifference(std::uint32_t wordAddress, std::uint16_t inChip, std::uint16_t inFile,
                                         std::uint16_t namedMask)
{
    if (++differences_ > kDifferencesShown) return;
    char where[64];
    std::snprintf(where, sizeof where, "Difference at word 0x%04X (byte 0x%05X): chip ", unsigned{wordAddress},
                  2 * unsigned{wordAddress});
    lastStatus_.clear();
    PrintLine(output_, where + WordBytes(inChip, 0xFFFF) + ", file " + WordBytes(inFile, namedMask));
}

void TTerminalFrontEnd::SetProgress(int position)
{
    if (choices_.Quiet || !choices_.DrawProgress || position == progress_) return;
    if (progress_ < 0) barStartNs_ = platform::MonotonicNs();
    progress_ = position;
    DrawProgress();
}

void TTerminalFrontEnd::PortNotOpened(const std::string& statusText, const std::string& reason)
{
    SetErrorText(statusText);
    PrintLine(errors_, std::string(kProgram) + ": " + reason);
    if (!choices_.PortAdvice.empty()) PrintLine(errors_, std::string(kProgram) + ": " + choices_.PortAdvice);
}

void TTerminalFrontEnd::ChipFound(const std::string& description)
{
    chipAnswered_ = true;
    // Lock mode 3 of the AT90S chips hides the signature, and their lock
    // bits cannot be read: the signature is all there is to go by.
    if (description.rfind("a locked chip", 0) == 0) lockText_ = LockedSignatureText();
    if (choices_.Quiet) return;
    PrintLine(output_, "Chip: " + description);
}

void TTerminalFrontEnd::AdapterFound(const std::string& detail)
{
    if (choices_.Quiet || !choices_.SayAdapter) return;
    PrintLine(output_, detail);
}

void TTerminalFrontEnd::PassBegins(const std::string& what, std::uint64_t waitsNs, std::uint32_t phaseNs)
{
    passStartNs_ = platform::MonotonicNs();
    passWaitsNs_ = waitsNs;
    EndProgress();
    if (choices_.Quiet) return;
    if (choices_.JobTimeSaidNs != 0 && DurationText(waitsNs) == DurationText(choices_.JobTimeSaidNs)) return;
    if (const std::string said = PassTimeText(what, waitsNs, phaseNs); !said.empty()) PrintLine(output_, said);
}

void TTerminalFrontEnd::ChipIsLocked(std::uint8_t lockByte, bool lb1, bool lb2)
{
    lockText_ = LockedChipText(lockByte, lb1, lb2);
}

std::string TTerminalFrontEnd::TerminalPrompt(const std::string& prompt)
{
    static const std::string kWindows = "press OK";
    static const std::string kTerminal = "press Enter";
    std::string text = prompt;
    for (std::size_t at = text.find(kWindows); at != std::string::npos; at = text.find(kWindows, at + kTerminal.size()))
        text.replace(at, kWindows.size(), kTerminal);
    return text;
}

std::string TTerminalFrontEnd::ProgressLine(int position, std::uint64_t elapsedNs, std::uint64_t remainingNs)
{
    const int filled = position * kBarWidth / 100;
    char bar[kBarWidth + 16];
    std::snprintf(bar, sizeof bar, "[%.*s%*s] %3d%%", filled, "########################################",
                  kBarWidth - filled, "", position);
    std::string line = std::string(bar) + "  " + ClockText(elapsedNs);
    if (remainingNs > 0) line += ", about " + ClockText(remainingNs) + " left";
    return line;
}

// Once the bar has moved a little, what it took so far says how long the
// rest takes (a slow adapter's line calls included); before that, the
// announced pass's waits do.
std::uint64_t TTerminalFrontEnd::RemainingNs(std::uint64_t elapsedNs) const
{
    constexpr std::uint64_t kSecond = 1000000000;
    if (progress_ >= 100) return 0;
    if (progress_ >= 5 && elapsedNs >= kSecond)
        return elapsedNs * static_cast<std::uint64_t>(100 - progress_) / static_cast<std::uint64_t>(progress_);
    const std::uint64_t sincePassNs = platform::MonotonicNs() - passStartNs_;
    return passWaitsNs_ > sincePassNs ? passWaitsNs_ - sincePassNs : 0;
}

void TTerminalFrontEnd::Finish(bool completed)
{
    CountHiddenDifferences();
    if (progress_ < 0) return;
    if (completed && progress_ != 100) {
        progress_ = 100;
        DrawProgress();
    }
    std::fputc('\n', errors_);
    progress_ = -1;
}

void TTerminalFrontEnd::ResetMoved(bool high)
{
    if (choices_.Verbose) PrintLine(output_, high ? "RESET high: the chip runs" : "RESET low: held for programming");
}

void TTerminalFrontEnd::InstructionExchanged(const TInstructionBytes& sent, const TInstructionBytes& answer,
                                             bool pageChip)
{
    PrintLine(output_, DescribeInstruction(sent, answer, pageChip));
}

// A line of its own, with the progress bar drawn again below it.
void TTerminalFrontEnd::PrintLine(std::FILE* stream, const std::string& text)
{
    EraseProgress();
    std::fprintf(stream, "%s\n", text.c_str());
    std::fflush(stream);
    DrawProgress();
}

void TTerminalFrontEnd::CountHiddenDifferences()
{
    if (differences_ <= kDifferencesShown) {
        differences_ = 0;
        return;
    }
    const int hidden = differences_ - kDifferencesShown;
    differences_ = 0;
    PrintLine(output_, "... and " + std::to_string(hidden) + " more word" + (hidden == 1 ? "" : "s") + " differ");
}

// The bar of a pass that went through: drawn full and left on its line.
void TTerminalFrontEnd::EndProgress()
{
    if (progress_ < 0) return;
    progress_ = 100;
    DrawProgress();
    std::fputc('\n', errors_);
    std::fflush(errors_);
    progress_ = -1;
}

void TTerminalFrontEnd::EraseProgress()
{
    if (progress_ < 0) return;
    std::fprintf(errors_, "\r%*s\r", static_cast<int>(barChars_), "");
    std::fflush(errors_);
}

void TTerminalFrontEnd::DrawProgress()
{
    if (progress_ < 0) return;
    const std::uint64_t elapsedNs = platform::MonotonicNs() - barStartNs_;
    const std::string line = ProgressLine(progress_, elapsedNs, RemainingNs(elapsedNs));
    // A shorter line than the last leaves none of it behind.
    const std::size_t blanks = barChars_ > line.size() ? barChars_ - line.size() : 0;
    std::fprintf(errors_, "\r%s%*s", line.c_str(), static_cast<int>(blanks), "");
    barChars_ = line.size() + blanks;
    std::fflush(errors_);
}
