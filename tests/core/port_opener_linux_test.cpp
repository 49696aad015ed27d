// The port opener on a Linux serial device: a pseudo-terminal stands in.

#include "port_opener.h"
#include "pty_pair.h"
#include "scoped_env.h"

#include <gtest/gtest.h>

namespace {

TEST(PortNames, OverrideToAPseudoTerminalOpensIt)
{
    PtyPair pty;
    ASSERT_FALSE(pty.slavePath.empty());
    const ScopedEnv override("TARNWICK_COM4", pty.slavePath);
    auto port = OpenPortByName("COM4");
    ASSERT_NE(port, nullptr);
    EXPECT_EQ(OpenPortByName("COM4"), nullptr); // held
}

} // namespace
