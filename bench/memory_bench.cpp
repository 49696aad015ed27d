#include "benchmarks.h"
#include "hex_images.h"
#include "load_on_board.h"
#include "scratch_files.h"

#include "communic.h"
#include "platform/manual_time.h"
#include "sim/simulated_board.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr std::size_t kFileBytes = 30u << 20;

// Peak resident memory of this process so far, in KiB.
long PeakResidentKiB()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
    return -1;
}

std::string SmallProgram()
{
    std::string text;
    for (std::uint16_t address = 0; address < 64; address += 16)
        text += HexRecordText(0x00, address, std::vector<std::uint8_t>(16, static_cast<std::uint8_t>(address)));
    return text + kHexEndRecord;
}

void WriteFile(const std::filesystem::path& path, const std::string& head, char filler)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << head;
    out << std::string(kFileBytes - head.size(), filler);
}

// Runs the measuring child: a fresh process, so its peak is the Load's alone.
void MeasureInChild(const char* self, const char* name, const std::filesystem::path& file)
{
    std::fflush(stdout);
    const pid_t child = ::fork();
    if (child == 0) {
        ::execl(self, self, "peak-memory", name, file.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::waitpid(child, nullptr, 0);
}

} // namespace

void RunMemoryBenchmark(const char* self)
{
    const ScratchFolder dir("tarnwick-bench-memory");
    const auto trailing = dir / "trailing.hex";
    const auto junk = dir / "junk.hex";
    WriteFile(trailing, SmallProgram(), 'Z');
    WriteFile(junk, "", '\xA5');
    MeasureInChild(self, "a program followed by 30 MiB behind its end record", trailing);
    MeasureInChild(self, "30 MiB of junk", junk);
}

// A whole Load of the file through the job, as the window runs it, on a
// simulated board with empty waits; prints the peak before and after.
int RunPeakMemoryChild(const char* name, const char* path)
{
    const long before = PeakResidentKiB();
    platform::ManualTime time;
    time.MakeWaitsEmpty();
    platform::SetTimeSource(&time);
    AnsweringFrontEnd status;
    SimulatedBoard board;
    TDelayLoop delay;
    const BoardAsPort com1(board);
    if (TLoadJob({}, status, delay).Load("COM1", path) == TJobResult::FileError) {
        std::printf("Peak memory, %s: the file could not be read\n", name);
        return 1;
    }
    std::printf("Peak memory, %s: %.1f MiB (%.1f MiB before reading it; last status \"%s\")\n", name,
                PeakResidentKiB() / 1024.0, before / 1024.0, status.LastStatus().c_str());
    platform::SetTimeSource(nullptr);
    return 0;
}
