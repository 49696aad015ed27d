#include "line_trace.h"

#include "build_info.h"
#include "platform/posix_files.h"
#include "platform/time_source.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <unistd.h>

namespace {

// The program and version named in every trace, as the window's banner
// shows them.
const std::string kTracingProgram = std::string("Tarnwick ") + TarnwickVersion;

constexpr std::size_t kBufferBytes = 64 * 1024;
// The most one change writes: a time stamp of 20 digits and two values.
constexpr std::size_t kLongestChange = 2 + 20 + 2 * 3;

// One signal on each side of the converters. Every line is inverted: RTS
// asserted holds SCK low, DTR asserted presents MOSI 0, and CTS is asserted
// when the chip drives MISO 0.
struct Signal {
    int index;
    char chipId;
    char hostId;
};
constexpr Signal kClock{0, '!', '%'};
constexpr Signal kDataToChip{1, '"', '&'};
constexpr Signal kDataFromChip{2, '#', '\''};
constexpr int kSignals = 3;

// Buffered writes to one file descriptor. The first failure is said on
// standard error and ends the writing; nothing after it is attempted.
class TraceFile {
public:
    TraceFile(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
    ~TraceFile() { Close(); }
    TraceFile(const TraceFile&) = delete;
    TraceFile& operator=(const TraceFile&) = delete;

    bool Failed() const { return fd_ < 0; }

    void Put(const char* text, std::size_t length)
    {
        while (length > 0) {
            if (used_ == kBufferBytes) Flush();
            const std::size_t chunk = std::min(length, kBufferBytes - used_);
            std::memcpy(buffer_.get() + used_, text, chunk);
            used_ += chunk;
            text += chunk;
            length -= chunk;
        }
    }
    void Put(const std::string& text) { Put(text.data(), text.size()); }

    // Room for one change without a flush in between.
    char* Reserve()
    {
        if (used_ + kLongestChange > kBufferBytes) Flush();
        return buffer_.get() + used_;
    }
    void Commit(char* end) { used_ = static_cast<std::size_t>(end - buffer_.get()); }

    void Close()
    {
        if (fd_ >= 0) Flush();
        if (fd_ < 0) return;
        const int fd = fd_;
        fd_ = -1;
        if (::close(fd) != 0) Report(errno);
    }

private:
    void Flush()
    {
        std::size_t done = 0;
        while (fd_ >= 0 && done < used_) {
            const ssize_t written = ::write(fd_, buffer_.get() + done, used_ - done);
            if (written > 0) done += static_cast<std::size_t>(written);
            else if (written < 0 && errno == EINTR) continue;
            else Fail(written < 0 ? errno : ENOSPC);
        }
        used_ = 0;
    }

    void Fail(int error)
    {
        ::close(fd_);
        fd_ = -1;
        Report(error);
    }

    void Report(int error) const
    {
        std::fprintf(stderr, "%s: trace %s cut short: %s\n", kTracingProgram.c_str(), path_.c_str(), std::strerror(error));
    }

    int fd_;
    const std::string path_;
    std::unique_ptr<char[]> buffer_ = std::make_unique<char[]>(kBufferBytes);
    std::size_t used_ = 0;
};

std::string LocalDate()
{
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    char text[32] = "unknown";
    if (::localtime_r(&now, &local)) std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
    return text;
}

class TracingPort final : public platform::SerialPort {
public:
    TracingPort(std::unique_ptr<platform::SerialPort> port, int fd, const std::string& path,
                  const std::string& portLabel)
        : port_(std::move(port)), file_(fd, path), startNs_(platform::MonotonicNs())
    {
        WriteHeader(portLabel);
    }

    ~TracingPort() override
    {
        port_.reset();
        if (!file_.Failed()) {
            // The levels last until the port closed.
            char* out = file_.Reserve();
            out = StampAfterAll(out);
            file_.Commit(out);
        }
        file_.Close();
    }

    TracingPort(const TracingPort&) = delete;
    TracingPort& operator=(const TracingPort&) = delete;

    bool SetRts(bool asserted) override
    {
        const bool done = port_->SetRts(asserted);
        if (done && asserted != rts_) Record(kClock, rts_ = asserted);
        return done;
    }

    bool SetDtr(bool asserted) override
    {
        const bool done = port_->SetDtr(asserted);
        if (done && asserted != dtr_) Record(kDataToChip, dtr_ = asserted);
        return done;
    }

    bool ReadCts(bool& asserted) override
    {
        const bool done = port_->ReadCts(asserted);
        if (done && (!ctsKnown_ || asserted != cts_)) {
            ctsKnown_ = true;
            Record(kDataFromChip, cts_ = asserted);
        }
        return done;
    }

private:
    void WriteHeader(const std::string& portLabel)
    {
        file_.Put("$date " + LocalDate() + " $end\n");
        file_.Put(std::string("$version ") + kTracingProgram + " $end\n");
        file_.Put("$comment port " + portLabel
                  + "; chip: SCK MOSI MISO behind the inverting converters;"
                    " host: RTS DTR CTS, 1 = asserted $end\n");
        file_.Put("$timescale 1 us $end\n"
                  "$scope module chip $end\n"
                  "$var wire 1 ! SCK $end\n"
                  "$var wire 1 \" MOSI $end\n"
                  "$var wire 1 # MISO $end\n"
                  "$upscope $end\n"
                  "$scope module host $end\n"
                  "$var wire 1 % RTS $end\n"
                  "$var wire 1 & DTR $end\n"
                  "$var wire 1 ' CTS $end\n"
                  "$upscope $end\n"
                  "$enddefinitions $end\n"
                  // Opened with RTS and DTR asserted; CTS not read yet.
                  "#0\n$dumpvars\n0!\n0\"\nx#\n1%\n1&\nx'\n$end\n");
    }

    std::uint64_t MicrosecondsNow() const
    {
        const std::uint64_t now = platform::MonotonicNs();
        return now > startNs_ ? (now - startNs_) / 1000 : 0;
    }

    // The time of a change of `signal`: its own microsecond, shared with
    // changes of other lines in it, so that phases keep their true length.
    // Only a second change of the same line within one microsecond goes a
    // microsecond later, so that no edge is lost to the file's resolution.
    // "#<microseconds>\n" is written when the time moved on.
    char* Stamp(char* out, Signal signal)
    {
        std::uint64_t us = std::max(MicrosecondsNow(), lastUs_);
        std::uint64_t& changedAt = changedAt_[signal.index];
        if (us <= changedAt) us = changedAt + 1;
        changedAt = us;
        return us == lastUs_ ? out : WriteTime(out, us);
    }

    // The close: later than every change before it.
    char* StampAfterAll(char* out) { return WriteTime(out, std::max(MicrosecondsNow(), lastUs_ + 1)); }

    char* WriteTime(char* out, std::uint64_t us)
    {
        lastUs_ = us;
        *out++ = '#';
        out = std::to_chars(out, out + 20, us).ptr;
        *out++ = '\n';
        return out;
    }

    void Record(Signal signal, bool hostAsserted)
    {
        if (file_.Failed()) return;
        char* out = file_.Reserve();
        out = Stamp(out, signal);
        *out++ = hostAsserted ? '0' : '1';
        *out++ = signal.chipId;
        *out++ = '\n';
        *out++ = hostAsserted ? '1' : '0';
        *out++ = signal.hostId;
        *out++ = '\n';
        file_.Commit(out);
    }

    std::unique_ptr<platform::SerialPort> port_;
    TraceFile file_;
    const std::uint64_t startNs_;
    std::uint64_t lastUs_ = 0; // of the last time written; 0 is the open's
    // When each line last changed; the open set every line at 0.
    std::array<std::uint64_t, kSignals> changedAt_{};
    bool rts_ = true;
    bool dtr_ = true;
    bool cts_ = false;
    bool ctsKnown_ = false;
};

// The trace file, written anew; -1 after saying why it cannot be.
int CreateTraceFile(const std::string& path)
{
    // Never blocks: a FIFO without a reader fails at once.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | platform::kFileOpenFlags, 0666);
    const char* problem = nullptr;
    struct stat status {};
    if (fd < 0) problem = std::strerror(errno);
    else if (::fstat(fd, &status) != 0) problem = std::strerror(errno);
    // A pipe's reader could hold up the exchange, or end the program by
    // going away; a trace goes to a file or a device.
    else if (S_ISFIFO(status.st_mode) || S_ISSOCK(status.st_mode)) problem = "a pipe or socket cannot hold a trace";
    if (!problem) return fd;
    std::fprintf(stderr, "%s: no trace written to %s: %s\n", kTracingProgram.c_str(), path.c_str(), problem);
    if (fd >= 0) ::close(fd);
    return -1;
}

} // namespace

std::unique_ptr<platform::SerialPort> RecordLines(std::unique_ptr<platform::SerialPort> port,
                                                  const std::string& path, const std::string& portLabel)
{
    if (!port) return port;
    const int fd = CreateTraceFile(path);
    if (fd < 0) return port;
    return std::make_unique<TracingPort>(std::move(port), fd, path, portLabel);
}

std::unique_ptr<platform::SerialPort> RecordLinesIfAsked(std::unique_ptr<platform::SerialPort> port,
                                                         const std::string& portLabel)
{
    const char* path = std::getenv(kTraceVariable);
    if (!path || !*path) return port;
    return RecordLines(std::move(port), path, portLabel);
}
