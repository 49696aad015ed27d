#include "platform/system_text.h"

#include <cstdlib>
#include <cstring>

namespace platform {

std::string ErrorNumberText(int error) { return std::strerror(error); }

std::string EnvironmentText(const char* name)
{
    const char* value = std::getenv(name);
    return value ? value : "";
}

// A POSIX system hands the arguments over as the bytes that were typed.
TProgramArguments::TProgramArguments(int argc, char* argv[]) : texts_(argv, argv + argc)
{
    for (const std::string& text : texts_) values_.push_back(text.c_str());
    values_.push_back(nullptr);
}

} // namespace platform
