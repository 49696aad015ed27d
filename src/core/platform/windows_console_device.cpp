#include "platform/console_device.h"

namespace platform {

// Windows keeps its console off the COM ports.
std::string SystemConsoleName(const std::string&) { return {}; }

void SetConsoleFiles(const ConsoleFiles&) {}

} // namespace platform
