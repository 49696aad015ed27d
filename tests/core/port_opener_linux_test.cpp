// The port opener on a Linux serial device: a pseudo-terminal stands in.

#include "port_opener.h"
#include "pty_pair.h"

#include <gtest/gtest.h>

namespace {

TEST(PortNames, APseudoTerminalNamedByTheSettingsOpensExclusively)
{
    PtyPair pty;
    ASSERT_FALSE(pty.slavePath.empty());
    TLoadSettings settings;
    settings.PortTargets["COM4"] = pty.slavePath;
    auto port = OpenPortByName("COM4", settings);
    ASSERT_NE(port, nullptr);
    EXPECT_EQ(OpenPortByName("COM4", settings), nullptr); // held
    EXPECT_EQ(OpenPortByName(pty.slavePath, {}), nullptr); // held, by its own name too
}

// A device never keeps a simulated board's flash: the board would write
// its flash into it at the close.
TEST(PortNames, SimRefusesADeviceForItsFlash)
{
    std::string whyNot;
    EXPECT_EQ(OpenPortByName("sim:/dev/null", {}, &whyNot), nullptr);
    EXPECT_EQ(whyNot, "/dev/null: not a regular file");
}

} // namespace
