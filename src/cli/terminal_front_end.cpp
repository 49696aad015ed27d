#include "terminal_front_end.h"

#include <cerrno>
#include <cstring>

namespace {

constexpr int kBarWidth = 40;
constexpr char kProgram[] = "tarnwick-cli";

} // namespace

TTerminalFrontEnd::TTerminalFrontEnd(Choices choices, std::FILE* input, std::FILE* output, std::FILE* errors)
    : choices_(choices), input_(input), output_(output), errors_(errors)
{
}

bool TTerminalFrontEnd::Confirm(const std::string& prompt)
{
    if (choices_.AnswerPrompts) return true;
    EraseProgress();
    std::fprintf(output_, "%s\n[Enter = OK, n = Cancel] ", prompt.c_str());
    std::fflush(output_);
    char answer[256];
    // End of input, or a read that Ctrl-C interrupted, is Cancel.
    if (!std::fgets(answer, sizeof answer, input_)) {
        std::fputc('\n', output_);
        return false;
    }
    return answer[0] != 'n' && answer[0] != 'N';
}

void TTerminalFrontEnd::Warn(const std::string& text)
{
    EraseProgress();
    std::fprintf(errors_, "%s: %s\n", kProgram, text.c_str());
}

void TTerminalFrontEnd::SetStatusText(const std::string& text)
{
    if (choices_.Quiet) return;
    EraseProgress();
    std::fprintf(output_, "%s\n", text.c_str());
    std::fflush(output_);
    DrawProgress();
}

void TTerminalFrontEnd::SetProgress(int position)
{
    if (choices_.Quiet || !choices_.DrawProgress || position == progress_) return;
    progress_ = position;
    DrawProgress();
}

void TTerminalFrontEnd::PortNotOpened(const std::string& statusText, const std::string& reason)
{
    SetStatusText(statusText);
    std::fprintf(errors_, "%s: %s\n", kProgram, reason.c_str());
}

void TTerminalFrontEnd::ChipFound(const std::string& description)
{
    if (choices_.Quiet) return;
    EraseProgress();
    std::fprintf(output_, "Chip: %s\n", description.c_str());
    std::fflush(output_);
}

void TTerminalFrontEnd::FinishProgress()
{
    if (progress_ < 0) return;
    std::fputc('\n', errors_);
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
