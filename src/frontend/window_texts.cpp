#include "window_texts.h"

#include "build_info.h"

namespace window_text {

std::string InstructionText(const std::string& lineEnd)
{
    std::string text;
    for (const char* line : kInstructionLines) {
        if (!text.empty()) text += lineEnd;
        text += line;
    }
    return text;
}

std::string BannerText() { return std::string(kCaption) + " " + TarnwickVersion; }

} // namespace window_text
