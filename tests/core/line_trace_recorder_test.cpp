// The line trace's recorder: what it writes for each change of a line, at
// which microsecond, and which opens are recorded. The file's bytes are
// compared whole, so a line end written as CR LF shows too. Also which jobs
// are recorded.

#include "answering_front_end.h"
#include "line_trace.h"
#include "trace_text.h"
#include "load_job.h"
#include "platform/manual_time.h"
#include "port_opener.h"
#include "recording_port.h"
#include "scratch_files.h"
#include "sim/simulated_board.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

// `name` in this program's own scratch folder, which goes when it ends.
fs::path TempPath(const std::string& name)
{
    static const ScratchFolder folder("tarnwick-recorder");
    return folder / name;
}

TEST(LineTrace, RecordsEachChangeThePortMadeAtItsMicrosecond)
{
    platform::ManualTime time;
    platform::SetTimeSource(&time);
    const fs::path trace = TempPath("changes.vcd");
    auto owned = std::make_unique<RecordingPort>();
    RecordingPort& inner = *owned;
    inner.ctsScript = [](std::size_t) { return true; };
    std::vector<std::string> forwarded;
    {
        auto port = RecordLines(std::move(owned), trace.string(), "COM2 (sim)", {});
        bool cts = false;
        time.Advance(1500);
        EXPECT_TRUE(port->SetDtr(false)); // 1.5 us: stamped 1
        time.Advance(100000);
        EXPECT_TRUE(port->ReadCts(cts)); // the first read gives MISO a level
        EXPECT_TRUE(cts);
        EXPECT_TRUE(port->SetRts(false)); // the same microsecond: the same time
        EXPECT_TRUE(port->SetRts(true));  // the clock again within it: one later
        EXPECT_TRUE(port->SetRts(false));
        EXPECT_TRUE(port->SetRts(false)); // no change, no record
        time.Advance(100000);
        EXPECT_TRUE(port->SetRts(true));
        EXPECT_TRUE(port->ReadCts(cts)); // the same level again: no record
        inner.failCtsReads = true;
        EXPECT_FALSE(port->ReadCts(cts)); // nothing read, nothing recorded
        EXPECT_TRUE(port->SetDtr(false));
        time.Advance(50000);
        forwarded = inner.operations; // the recorder owns `inner` and closes it with itself
    }
    platform::SetTimeSource(nullptr);
    EXPECT_EQ(forwarded, (std::vector<std::string>{"CLRDTR", "GETCTS", "CLRRTS", "SETRTS", "CLRRTS", "CLRRTS",
                                                   "SETRTS", "GETCTS", "GETCTS", "CLRDTR"}));

    const std::string text = ReadText(trace);
    fs::remove(trace);
    for (const char* line : {"$version Tarnwick 1.00a $end\n", "$comment port COM2 (sim);", "$timescale 1 us $end\n",
                             "$scope module chip $end\n$var wire 1 ! SCK $end\n$var wire 1 \" MOSI $end\n"
                             "$var wire 1 # MISO $end\n$upscope $end\n",
                             "$scope module host $end\n$var wire 1 % RTS $end\n$var wire 1 & DTR $end\n"
                             "$var wire 1 ' CTS $end\n$upscope $end\n"})
        EXPECT_NE(text.find(line), std::string::npos) << line;
    EXPECT_EQ(Body(text),
              "#0\n$dumpvars\n0!\n0\"\nx#\n1%\n1&\nx'\n$end\n" // RTS and DTR asserted by the open
              "#1\n1\"\n0&\n"                                  // DTR cleared: MOSI 1
              "#101\n0#\n1'\n"                                 // CTS asserted: MISO 0
              "1!\n0%\n"                                        // RTS cleared: SCK 1
              "#102\n0!\n1%\n"                                 // RTS set within it
              "#103\n1!\n0%\n"                                 // and cleared again
              "#201\n0!\n1%\n"                                 // RTS set: SCK 0
              "#251\n");                                       // the close
}

TEST(LineTrace, ALineThePortCouldNotSwitchIsNotRecorded)
{
    platform::ManualTime time;
    platform::SetTimeSource(&time);
    const fs::path trace = TempPath("unplugged.vcd");
    SimulatedBoard board;
    {
        auto port = RecordLines(board.Connect(), trace.string(), "COM3", {});
        board.Unplug();
        bool cts = true;
        EXPECT_FALSE(port->SetRts(false));
        EXPECT_FALSE(port->SetDtr(false));
        EXPECT_FALSE(port->ReadCts(cts));
    }
    platform::SetTimeSource(nullptr);
    const std::string body = Body(ReadText(trace));
    fs::remove(trace);
    EXPECT_EQ(body, "#0\n$dumpvars\n0!\n0\"\nx#\n1%\n1&\nx'\n$end\n#1\n"); // the close alone
}

TEST(LineTrace, OnlyAJobGivenATraceRecordsAndEachOpenWritesAnew)
{
    const fs::path trace = TempPath("anew.vcd");
    std::vector<RecordingPort*> handedOut;
    SetPortOpener([&handedOut](const std::string& name, std::string*) -> std::unique_ptr<platform::SerialPort> {
        if (name != "COM1") return nullptr;
        auto port = std::make_unique<RecordingPort>(); // no chip behind it
        handedOut.push_back(port.get());
        return port;
    });
    TLoadSettings settings;
    settings.PortTargets["COM1"] = "sim";
    AnsweringFrontEnd frontEnd;
    TDelayLoop delay;
    platform::ManualTime time;
    time.MakeWaitsEmpty();
    platform::SetTimeSource(&time);

    TLoadJob(settings, frontEnd, delay).Load("COM1", "unread.hex");
    EXPECT_FALSE(fs::exists(trace)); // no trace asked for, none written
    settings.TracePath = trace.string();
    TLoadJob(settings, frontEnd, delay).Load("COM2", "unread.hex");
    EXPECT_FALSE(fs::exists(trace)); // no port, no trace
    TLoadJob(settings, frontEnd, delay).Load("COM1", "unread.hex");
    const std::string first = ReadText(trace);
    TLoadJob(settings, frontEnd, delay).Load("COM1", "unread.hex");
    platform::SetTimeSource(nullptr);
    SetPortOpener({});
    const std::string second = ReadText(trace);
    fs::remove(trace);

    ASSERT_EQ(handedOut.size(), 3u);
    EXPECT_NE(Body(first).find("1\"\n"), std::string::npos); // MOSI 1 was clocked out
    EXPECT_EQ(first.rfind("$date ", 0), 0u);
    EXPECT_EQ(second.rfind("$date ", 0), 0u);
    EXPECT_EQ(second.find("$date ", 1), std::string::npos); // the second open wrote anew
    EXPECT_NE(second.find("$comment port COM1 (sim);"), std::string::npos); // the port and what it stands for
}

} // namespace
