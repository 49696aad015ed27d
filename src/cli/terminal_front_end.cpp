#include "terminal_front_end.h"

#include "instruction_names.h"
#include "platform/console.h"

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
    bool answered = false;
    bool goOn = AskOnce(asked + "\n[Enter = go on, n = cancel] ", answered);
    while (!answered) goOn = AskOnce("Please answer Enter (or y) to go on, n to cancel: ", answered);
    return goOn;
}

bool TTerminalFrontEnd::ConfirmUnsafe(const std::string& prompt)
{
    EraseProgress();
    platform::DropTypedAhead(input_);
    std::fputs((prompt + "\n[type yes to go on; anything else cancels] ").c_str(), output_);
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
    progress_ = position;
    DrawProgress();
}

void TTerminalFrontEnd::PortNotOpened(const std::string& statusText, const std::string& reason)
{
    SetErrorText(statusText);
    PrintLine(errors_, std::string(kProgram) + ": " + reason);
}

void TTerminalFrontEnd::ChipFound(const std::string& description)
{
    if (choices_.Quiet) return;
    PrintLine(output_, "Chip: " + description);
}

void TTerminalFrontEnd::AdapterFound(const std::string& detail)
{
    if (choices_.Quiet || !choices_.SayAdapter) return;
    PrintLine(output_, detail);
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
    std::fprintf(errors_, "\r%*s\r", kBarWidth + 8, "");
    std::fflush(errors_);
}

void TTerminalFrontEnd::DrawProgress()
{
    if (progress_ < 0) return;
    const int filled = progress_ * kBarWidth / 100;
    std::fprintf(errors_, "\r[%.*s%*s] %3d%%", filled, "########################################",
                 kBarWidth - filled, "", progress_);
    std::fflush(errors_);
}
