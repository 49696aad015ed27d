#include "platform/file_paths.h"

namespace platform {

bool NameOneFile(const std::string& first, const std::string& second)
{
    struct stat status {};
    const bool firstExists = StatPath(first, status) == 0;
    const bool secondExists = StatPath(second, status) == 0;
    if (firstExists && secondExists) return SameExistingFile(first, second);
    return !firstExists && !secondExists && SamePlace(first, second);
}

} // namespace platform
