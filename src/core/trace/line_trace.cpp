#include "line_trace.h"

#include "platform/board_wiring.h"
#include "build_info.h"
#include "platform/file_paths.h"
#include "platform/pin_stream.h"
#include "platform/posix_files.h"
#include "platform/system_text.h"
#include "platform/time_source.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <new>
#include <utility>
#include <unistd.h>

namespace {

// The program and version named in every trace, as the window's banner
// shows them.
const std::string kTracingProgram = std::string("Tarnwick ") + TarnwickVersion;

constexpr std::size_t kBufferBytes = 64 * 1024;
// The most one change writes: a time stamp of 20 digits and two values.
constexpr std::size_t kLongestChange = 2 + 20 + 2 * 3;

// One line of the board, seen on each side of its converter, as the
// board's wiring says.
struct Signal {
    int index;
    const TBoardLine* line;
    char chipId;
    char hostId;
};
constexpr Signal kClock{0, &kClockLine, '!', '%'};
constexpr Signal kDataToChip{1, &kDataToChipLine, '"', '&'};
constexpr Signal kDataFromChip{2, &kDataFromChipLine, '#', '\''};
// Recorded only on a cable that drives RESET from TXD: the host's TXD is 1
// in break.
constexpr Signal kReset{3, &kResetLine, '(', ')'};
constexpr Signal kSignals[] = {kClock, kDataToChip, kDataFromChip, kReset};

// An open file descriptor, closed with the object unless released.
class FileDescriptor {
public:
    FileDescriptor() = default;
    explicit FileDescriptor(int fd) : fd_(fd) {}
    ~FileDescriptor() { Reset(); }
    FileDescriptor(FileDescriptor&& other) noexcept : fd_(other.Release()) {}
    FileDescriptor& operator=(FileDescriptor&& other) noexcept
    {
        if (this != &other) {
            Reset();
            fd_ = other.Release();
        }
        return *this;
    }

    int Get() const { return fd_; }
    bool IsOpen() const { return fd_ >= 0; }
    int Release() { return std::exchange(fd_, -1); }
    void Reset()
    {
        if (fd_ >= 0) ::close(Release());
    }

private:
    int fd_ = -1;
};

// Buffered writes to one file descriptor. The first failure is said on
// standard error and ends the writing; nothing after it is attempted.
class TraceFile {
public:
    // The descriptor is owned from here on: a buffer that cannot be
    // allocated closes it again on the way out.
    TraceFile(FileDescriptor fd, std::string path) : fd_(std::move(fd)), path_(std::move(path)) {}
    ~TraceFile() { Close(); }
    TraceFile(const TraceFile&) = delete;
    TraceFile& operator=(const TraceFile&) = delete;

    bool Failed() const { return !fd_.IsOpen(); }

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
        if (Failed()) return;
        Flush();
        if (Failed()) return;
        if (::close(fd_.Release()) != 0) Report(errno);
    }

private:
    void Flush()
    {
        std::size_t done = 0;
        while (!Failed() && done < used_) {
            const ssize_t written = ::write(fd_.Get(), buffer_.get() + done, used_ - done);
            if (written > 0) done += static_cast<std::size_t>(written);
            else if (written < 0 && errno == EINTR) continue;
            else Fail(written < 0 ? errno : ENOSPC);
        }
        used_ = 0;
    }

    void Fail(int error)
    {
        fd_.Reset();
        Report(error);
    }

    void Report(int error) const
    {
        std::fprintf(stderr, "%s: trace %s cut short: %s\n", kTracingProgram.c_str(), path_.c_str(), platform::ErrorNumberText(error).c_str());
    }

    FileDescriptor fd_;
    const std::string path_;
    std::unique_ptr<char[]> buffer_ = std::make_unique<char[]>(kBufferBytes);
    std::size_t used_ = 0;
};

void SayNoTrace(const std::string& path, const std::string& problem)
{
    std::fprintf(stderr, "%s: no trace written to %s: %s\n", kTracingProgram.c_str(), path.c_str(), problem.c_str());
}

std::string LocalDate()
{
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    char text[32] = "unknown";
    if (::localtime_r(&now, &local)) std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
    return text;
}

class TracingPort final : public platform::SerialPort, public platform::PinStream {
public:
    TracingPort(std::unique_ptr<platform::SerialPort> port, std::unique_ptr<TraceFile> file,
                const std::string& portLabel, TResetWiring reset)
        : port_(std::move(port)), file_(std::move(file)), startNs_(platform::MonotonicNs()), reset_(reset)
    {
        WriteHeader(portLabel);
    }

    ~TracingPort() override
    {
        port_.reset();
        if (!file_->Failed()) {
            // The levels last until the port closed.
            char* out = file_->Reserve();
            out = StampAfterAll(out);
            file_->Commit(out);
        }
        file_->Close();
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

    bool SetBreak(bool inBreak) override
    {
        const bool done = port_->SetBreak(inBreak);
        if (done && inBreak != txdInBreak_) RecordTxd(inBreak, platform::MonotonicNs());
        return done;
    }

    bool ReadCts(bool& asserted) override
    {
        const bool done = port_->ReadCts(asserted);
        if (done) RecordCts(asserted, platform::MonotonicNs());
        return done;
    }

    // A port that clocks the lines from a buffer is recorded from its
    // stream.
    platform::PinStream* Stream() override { return port_->Stream() ? this : nullptr; }

    std::string Description() const override { return port_->Stream()->Description(); }
    std::uint64_t SetShortestByte(std::uint64_t ns) override { return port_->Stream()->SetShortestByte(ns); }
    std::uint64_t BytePeriodNs() const override { return port_->Stream()->BytePeriodNs(); }
    platform::TByteClockReading ByteClock() const override { return port_->Stream()->ByteClock(); }
    std::size_t TransferLimit() const override { return port_->Stream()->TransferLimit(); }
    std::uint8_t Pins() const override { return port_->Stream()->Pins(); }
    std::string FailureText() const override { return port_->Stream()->FailureText(); }
    void WatchForStop(const std::atomic<bool>* stop) override { port_->Stream()->WatchForStop(stop); }

    // Every byte at its own time, a tick of the adapter's clock after the
    // one before: first what was sampled just before it went out, then
    // the lines it changed. A transfer that failed changed nothing known.
    bool Transfer(const std::uint8_t* out, std::uint8_t* sampled, std::size_t count,
                  std::uint64_t* firstByteNs) override
    {
        platform::PinStream& stream = *port_->Stream();
        std::uint64_t first = 0;
        const bool done = stream.Transfer(out, sampled, count, &first);
        if (firstByteNs) *firstByteNs = first;
        if (!done) return false;
        const std::uint64_t tickNs = stream.BytePeriodNs();
        for (std::size_t i = 0; i < count; ++i) {
            const std::uint64_t at = first + i * tickNs;
            RecordCts(LineAsserted(sampled[i], kDataFromChipLine), at);
            if (const bool rts = LineAsserted(out[i], kClockLine); rts != rts_) Record(kClock, rts_ = rts, at);
            if (const bool dtr = LineAsserted(out[i], kDataToChipLine); dtr != dtr_)
                Record(kDataToChip, dtr_ = dtr, at);
            if (const bool txd = LineAsserted(out[i], kResetLine); txd != txdInBreak_) RecordTxd(txd, at);
        }
        return true;
    }

private:
    void WriteHeader(const std::string& portLabel)
    {
        file_->Put("$date " + LocalDate() + " $end\n");
        file_->Put(std::string("$version ") + kTracingProgram + " $end\n");
        const std::string resetNote =
            RecordsReset() ? std::string("; chip: RESET ") + (reset_ == TResetWiring::InvertedTxd ? "high" : "low")
                                 + " while TXD is in break; host: TXD 1 = in break"
                           : std::string();
        file_->Put("$comment port " + portLabel
                  + "; chip: SCK MOSI MISO behind the inverting converters;"
                    " host: RTS DTR CTS, 1 = asserted" + resetNote + " $end\n");
        file_->Put("$timescale 1 us $end\n");
        Declare("chip", &Signal::chipId, [](const TBoardLine& line) { return line.chipName; });
        Declare("host", &Signal::hostId, [](const TBoardLine& line) { return line.hostName; });
        file_->Put("$enddefinitions $end\n");
        // Opened with RTS and DTR asserted; CTS not read yet.
        file_->Put("#0\n$dumpvars\n");
        for (const Signal& signal : {kClock, kDataToChip})
            file_->Put(std::string(1, ChipLevel(*signal.line, true) ? '1' : '0') + signal.chipId + "\n");
        file_->Put(std::string("x") + kDataFromChip.chipId + "\n");
        for (const Signal& signal : {kClock, kDataToChip}) file_->Put(std::string("1") + signal.hostId + "\n");
        file_->Put(std::string("x") + kDataFromChip.hostId + "\n");
        // TXD idles at mark after the open.
        if (RecordsReset())
            file_->Put(std::string(ResetLevel(reset_, false) ? "1" : "0") + kReset.chipId + "\n0" + kReset.hostId + "\n");
        file_->Put("$end\n");
    }

    bool RecordsReset() const { return reset_ != TResetWiring::Jumper; }

    void RecordTxd(bool inBreak, std::uint64_t atNs)
    {
        txdInBreak_ = inBreak;
        if (RecordsReset()) Record(kReset, inBreak, atNs);
    }

    template <typename NameOf>
    void Declare(const char* scope, char Signal::*id, NameOf nameOf)
    {
        file_->Put(std::string("$scope module ") + scope + " $end\n");
        for (const Signal& signal : kSignals)
            if (signal.index != kReset.index || RecordsReset())
                file_->Put(std::string("$var wire 1 ") + signal.*id + " " + nameOf(*signal.line) + " $end\n");
        file_->Put("$upscope $end\n");
    }

    std::uint64_t MicrosecondsAt(std::uint64_t ns) const { return ns > startNs_ ? (ns - startNs_) / 1000 : 0; }
    std::uint64_t MicrosecondsNow() const { return MicrosecondsAt(platform::MonotonicNs()); }

    void RecordCts(bool asserted, std::uint64_t atNs)
    {
        if (ctsKnown_ && asserted == cts_) return;
        ctsKnown_ = true;
        Record(kDataFromChip, cts_ = asserted, atNs);
    }

    // The time of a change of `signal`: its own microsecond, shared with
    // changes of other lines in it, so that phases keep their true length.
    // Only a second change of the same line within one microsecond goes a
    // microsecond later, so that no edge is lost to the file's resolution.
    // "#<microseconds>\n" is written when the time moved on.
    char* Stamp(char* out, Signal signal, std::uint64_t atNs)
    {
        std::uint64_t us = std::max(MicrosecondsAt(atNs), lastUs_);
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

    void Record(Signal signal, bool hostAsserted, std::uint64_t atNs = platform::MonotonicNs())
    {
        if (file_->Failed()) return;
        char* out = file_->Reserve();
        out = Stamp(out, signal, atNs);
        const bool chipHigh = signal.index == kReset.index ? ResetLevel(reset_, hostAsserted)
                                                           : ChipLevel(*signal.line, hostAsserted);
        *out++ = chipHigh ? '1' : '0';
        *out++ = signal.chipId;
        *out++ = '\n';
        *out++ = hostAsserted ? '1' : '0';
        *out++ = signal.hostId;
        *out++ = '\n';
        file_->Commit(out);
    }

    std::unique_ptr<platform::SerialPort> port_;
    std::unique_ptr<TraceFile> file_;
    const std::uint64_t startNs_;
    std::uint64_t lastUs_ = 0; // of the last time written; 0 is the open's
    // When each line last changed; the open set every line at 0.
    std::array<std::uint64_t, std::size(kSignals)> changedAt_{};
    bool rts_ = true;
    bool dtr_ = true;
    bool cts_ = false;
    bool ctsKnown_ = false;
    const TResetWiring reset_;
    bool txdInBreak_ = false;
};

constexpr char kSpared[] = "it is a file of the job or of the simulated board";

// Why a file of `status` can take no trace, or empty when it can. Only a
// regular file can: writing to a device would put the trace's text on its
// line, a pipe's reader could hold up the exchange or end the program by
// going away. Nor a file of the job or of the board, which the trace would
// empty.
std::string RefusalFor(const std::string& path, const struct stat& status,
                       const std::vector<std::string>& protectedPaths)
{
    if (S_ISDIR(status.st_mode)) return platform::ErrorNumberText(EISDIR);
    if (!S_ISREG(status.st_mode)) return "not a regular file";
    for (const std::string& spared : protectedPaths) {
        struct stat sparedStatus {};
        if (!spared.empty() && platform::StatPath(spared, sparedStatus) == 0
            && platform::SameFile(path, status, spared, sparedStatus))
            return kSpared;
    }
    return {};
}

// A trace not there yet at the place of a file not there yet either (an
// output that a read will create there).
bool WouldTakeASparedFilesPlace(const std::string& path, const std::vector<std::string>& protectedPaths)
{
    return std::any_of(protectedPaths.begin(), protectedPaths.end(),
                       [&](const std::string& spared) { return !spared.empty() && platform::NameOneFile(path, spared); });
}

// Opens the trace file without touching what it holds: a new regular file,
// or an existing one that RefusalFor lets through.
std::string OpenUnchanged(const std::string& path, const std::vector<std::string>& protectedPaths, FileDescriptor& fd)
{
    // What is there already is looked at before it is opened: opening a
    // serial device can switch its lines.
    struct stat status {};
    if (platform::StatPath(path, status) == 0) {
        if (std::string refusal = RefusalFor(path, status, protectedPaths); !refusal.empty()) return refusal;
    } else if (WouldTakeASparedFilesPlace(path, protectedPaths)) {
        return kSpared;
    }
    // No O_TRUNC: the file is cut only once the open file has passed the
    // checks again (it may have been replaced since). O_NONBLOCK: a FIFO
    // put there meanwhile fails at once instead of waiting for a reader.
    fd = FileDescriptor(platform::OpenPath(path, O_WRONLY | O_CREAT | platform::kFileOpenFlags, 0666));
    if (!fd.IsOpen() || ::fstat(fd.Get(), &status) != 0) return platform::ErrorNumberText(errno);
    return RefusalFor(path, status, protectedPaths);
}

// The trace file, emptied and ready to write; not open after saying on
// standard error why it cannot be.
FileDescriptor CreateTraceFile(const std::string& path, const std::vector<std::string>& protectedPaths)
{
    FileDescriptor fd;
    std::string problem = OpenUnchanged(path, protectedPaths, fd);
    if (problem.empty() && ::ftruncate(fd.Get(), 0) != 0) problem = platform::ErrorNumberText(errno);
    if (problem.empty() && !platform::ClearNonBlocking(fd.Get())) problem = platform::ErrorNumberText(errno);
    if (problem.empty()) return fd;
    SayNoTrace(path, problem);
    return {};
}

} // namespace

std::unique_ptr<platform::SerialPort> RecordLines(std::unique_ptr<platform::SerialPort> port,
                                                  const std::string& path, const std::string& portLabel,
                                                  const std::vector<std::string>& protectedPaths,
                                                  TResetWiring reset)
{
    if (!port) return port;
    FileDescriptor fd = CreateTraceFile(path, protectedPaths);
    if (!fd.IsOpen()) return port;
    std::unique_ptr<TraceFile> file;
    try {
        file = std::make_unique<TraceFile>(std::move(fd), path);
    } catch (const std::bad_alloc&) {
        // Without its buffer the trace is one more file that cannot be
        // written; the port goes on as it is.
        SayNoTrace(path, platform::ErrorNumberText(ENOMEM));
        return port;
    }
    return std::make_unique<TracingPort>(std::move(port), std::move(file), portLabel, reset);
}
