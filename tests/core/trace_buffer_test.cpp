// The line trace when its buffer cannot be had: the trace is given up like
// any other that cannot be written, the port goes on unrecorded, and the
// file opened for it is closed again. A program of its own, because it
// replaces the global operator new[] to refuse the buffer.

#include "line_trace.h"
#include "scratch_files.h"
#include "sim/simulated_board.h"
#include "stderr_capture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <new>
#include <string>
#include <unistd.h>

namespace {

// While set, every array of at least the trace buffer's 64 KiB is refused.
std::atomic<bool> refuseLargeArrays{false};
constexpr std::size_t kTraceBufferBytes = 64 * 1024;

} // namespace

void* operator new[](std::size_t size)
{
    if (refuseLargeArrays && size >= kTraceBufferBytes) throw std::bad_alloc();
    if (void* memory = std::malloc(size ? size : 1)) return memory;
    throw std::bad_alloc();
}
void operator delete[](void* memory) noexcept { std::free(memory); }
void operator delete[](void* memory, std::size_t) noexcept { std::free(memory); }

namespace {

namespace fs = std::filesystem;

// How many of this process's file descriptors are open on `path`.
int DescriptorsOn(const fs::path& path)
{
    int count = 0;
    for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
        std::error_code ignored;
        if (fs::read_symlink(entry.path(), ignored) == path) ++count;
    }
    return count;
}

TEST(TraceBuffer, ATraceWithoutItsBufferIsGivenUpAndItsFileClosed)
{
    const ScratchFolder folder("tarnwick-buffer");
    const fs::path trace = folder / "trace.vcd";
    SimulatedBoard board;
    auto connection = board.Connect();
    platform::SerialPort* const unrecorded = connection.get();

    StderrCapture capture;
    refuseLargeArrays = true;
    auto port = RecordLines(std::move(connection), trace.string(), "COM1", {});
    refuseLargeArrays = false;
    const std::string said = capture.Release();

    EXPECT_EQ(port.get(), unrecorded);
    EXPECT_EQ(said, "Tarnwick 1.00a: no trace written to " + trace.string() + ": Cannot allocate memory\n");
    EXPECT_EQ(DescriptorsOn(trace), 0);
    EXPECT_TRUE(port->SetRts(false)); // the port itself goes on
    fs::remove(trace);
}

} // namespace
