#include "platform/console_device.h"

#include <climits>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <vector>

namespace platform {

namespace {

ConsoleFiles& FilesInForce()
{
    static ConsoleFiles files;
    return files;
}

// The path with every link resolved; empty when it does not exist.
std::string RealPath(const std::string& path)
{
    const std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path.c_str(), nullptr), &std::free);
    return resolved ? std::string(resolved.get()) : std::string();
}

// The names the list gives, then the ones that are the console whatever it
// says.
std::vector<std::string> ConsoleNames(const std::string& activeList)
{
    std::vector<std::string> names;
    std::ifstream list(activeList);
    for (std::string name; list >> name;) names.push_back(name);
    names.push_back("tty0");
    names.push_back("console");
    return names;
}

} // namespace

std::string SystemConsoleName(const std::string& device)
{
    const std::string asked = RealPath(device);
    if (asked.empty()) return {};
    const ConsoleFiles& files = FilesInForce();
    for (const std::string& name : ConsoleNames(files.ActiveList))
        if (RealPath(files.DeviceFolder + "/" + name) == asked) return name;
    return {};
}

void SetConsoleFiles(const ConsoleFiles& files) { FilesInForce() = files; }

} // namespace platform
