#pragma once

#include <string>

// The devices the system itself uses as its console. Opening one to
// toggle its modem lines would disturb the system's own messages and its
// login, so the port opener refuses them.
namespace platform {

// Where Linux says which devices are its console: a list of names
// ("tty0 ttyS0") and the folder the named devices are in.
struct ConsoleFiles {
    std::string ActiveList = "/sys/class/tty/console/active";
    std::string DeviceFolder = "/dev";
};

// The console's name for `device` ("ttyS0", "tty0" or "console"), or empty
// when the system does not use it as its console. The devices the list
// names, the folder's "console" and "tty0" (the console under any name),
// compared by real path, so that a link to one is one too. Windows keeps
// its console off the serial ports: always empty there.
std::string SystemConsoleName(const std::string& device);

inline bool IsSystemConsole(const std::string& device) { return !SystemConsoleName(device).empty(); }

// Where the console is looked up from now on; tests point it at files of
// their own, so that none of them ever touches a real console.
void SetConsoleFiles(const ConsoleFiles& files);

} // namespace platform
