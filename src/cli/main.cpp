// tarnwick-cli: the Load of the window for scripts and Makefiles. Writes an
// Intel HEX file into a classic AVR chip and verifies it, verifies alone,
// reads the flash back into a HEX file, erases the chip or names it.

#include "build_info.h"
#include "chip_list.h"
#include "cli_options.h"
#include "environment_settings.h"
#include "exit_status.h"
#include "failure_advice.h"
#include "hex_records.h"
#include "hex_writer.h"
#include "image_file.h"
#include "load_estimate.h"
#include "load_job.h"
#include "output_file.h"
#include "platform/console.h"
#include "platform/file_paths.h"
#include "platform/system_text.h"
#include "port_checks.h"
#include "port_opener.h"
#include "sim/sim_target.h"
#include "terminal_front_end.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <exception>

namespace {

constexpr char kProgram[] = "tarnwick-cli";

int Fail(int status, const std::string& message)
{
    std::fprintf(stderr, "%s: %s\n", kProgram, message.c_str());
    return status;
}

// The environment first, then what the options say.
TLoadSettings SettingsFor(const TCliOptions& options)
{
    const bool holdGiven = options.PhaseNs || options.MeasureHold;
    TLoadSettings settings =
        SettingsFromEnvironment(holdGiven ? THoldFromEnvironment::Ignored : THoldFromEnvironment::Read);
    if (options.TracePath) settings.TracePath = *options.TracePath;
    if (options.PhaseNs) {
        settings.PhaseNs = *options.PhaseNs;
        settings.MeasureHold = false;
    }
    if (options.MeasureHold) {
        settings.PhaseNs = kDefaultPhaseNs;
        settings.MeasureHold = true;
    }
    if (options.ModemLinesOnly) settings.ModemLinesOnly = *options.ModemLinesOnly;
    if (options.Reset) settings.Reset = *options.Reset;
    settings.ExpectedChip = options.Part;
    settings.DryRun = options.DryRun;
    return settings;
}

// -P, else TARNWICK_PORT, else COM1 where TARNWICK_COM1 says what it is.
// Never a port nobody named: COM1 alone is often the system's console.
std::optional<std::string> PortToUse(const TCliOptions& options, const TLoadSettings& settings)
{
    if (!options.Port.empty()) return options.Port;
    if (std::optional<std::string> port = PortFromEnvironment()) return port;
    if (settings.PortTargets.count("COM1") != 0) return std::string("COM1");
    return std::nullopt;
}

// The ports the window offers, those this machine has marked present.
std::string NoPortText(const TLoadSettings& settings)
{
    std::string text = "no port named: give one with -P (or set TARNWICK_PORT). The ports:";
    for (const TOfferedPort& port : OfferedPorts(settings)) {
        text += "\n  " + port.Name;
        if (port.Target != port.Name && IsComPortName(port.Name)) text += " (" + port.Target + ")";
        if (port.Present) text += " [present]";
        if (!port.Description.empty()) text += " " + port.Description;
        if (!port.Refusal.empty()) text += ": refused, " + port.Refusal;
    }
#ifndef _WIN32
    text += "\n  ftdi or ftdi:SERIAL (an FT232R cable, clocked from its buffer)";
#endif
    return text + "\n  sim, sim:FILE, sim:CHIP or sim:CHIP:FILE (a simulated board)"
                  "\n  sim-ft232r, with the same :CHIP and :FILE (a simulated board behind a simulated FT232R)";
}

// True when a data record of the (checked) image names at least one byte.
bool NamesAnyByte(const std::vector<std::uint8_t>& image)
{
    THexRecordReader reader(image.data(), image.size());
    THexRecord record;
    while (reader.HasRecord() && reader.Read(record) == THexError::None)
        if (record.type == kHexData && record.count > 0) return true;
    return false;
}

// Reads and checks the whole file before any port is opened, so that a
// missing or bad file never erases a chip. Null after saying why.
std::optional<std::vector<std::uint8_t>> CheckedImage(const std::string& file)
{
    std::optional<std::vector<std::uint8_t>> image = ReadImageFile(file);
    if (!image) {
        Fail(kExitBadFile, file + ": cannot be read");
        return std::nullopt;
    }
    // The chip's own flash size is checked once it has named itself.
    if (const THexCheck check = CheckHexImage(image->data(), image->size(), kLargestFlashBytes); !check.Ok()) {
        Fail(kExitBadFile, file + ": Line " + std::to_string(check.recordNumber) + ": " + HexErrorText(check.error));
        return std::nullopt;
    }
    // An empty build output would erase the chip and verify "ok".
    if (!NamesAnyByte(*image)) {
        Fail(kExitBadFile, file + ": holds no data: nothing to write or verify");
        return std::nullopt;
    }
    return image;
}

// The memories a command works with, as files and as bytes: the flash's
// and the EEPROM's images before the job, what was read after it.
struct TMemories {
    std::optional<std::vector<std::uint8_t>> flash;
    std::optional<std::vector<std::uint8_t>> eeprom;
    // Where a read puts each, made ready before the port opens.
    TOutputFile flashOutput;
    TOutputFile eepromOutput;
    // What the fuses command read.
    TFuseValues fuses;
};

// A memory's file as the command line names it, its bytes, and the
// output that a read writes them to.
struct TNamedFile {
    std::string path;
    std::optional<std::vector<std::uint8_t>> TMemories::*bytes;
    TOutputFile TMemories::*output;
};

// The files named, for the flash (the operand) and the EEPROM (--eeprom).
std::vector<TNamedFile> NamedFiles(const TCliOptions& options)
{
    std::vector<TNamedFile> files;
    if (!options.File.empty()) files.push_back({options.File, &TMemories::flash, &TMemories::flashOutput});
    if (!options.EepromFile.empty())
        files.push_back({options.EepromFile, &TMemories::eeprom, &TMemories::eepromOutput});
    return files;
}

TMemoryImages ImagesFor(const TCliOptions& options, const TMemories& images)
{
    return {images.flash ? &*images.flash : nullptr, options.File, images.eeprom ? &*images.eeprom : nullptr,
            options.EepromFile};
}

TJobResult RunJob(TLoadJob& job, const TCliOptions& options, const std::string& port, TMemories& memories)
{
    switch (options.Command) {
    case TCliCommand::Write: return job.Write(port, ImagesFor(options, memories));
    case TCliCommand::Verify: return job.VerifyImages(port, ImagesFor(options, memories));
    case TCliCommand::Read: {
        if (!options.File.empty()) memories.flash.emplace();
        if (!options.EepromFile.empty()) memories.eeprom.emplace();
        const std::string& output = options.File.empty() ? options.EepromFile : options.File;
        const std::string eepromOutput = options.File.empty() ? std::string() : options.EepromFile;
        return job.ReadMemories(port, options.Words, memories.flash ? &*memories.flash : nullptr,
                                memories.eeprom ? &*memories.eeprom : nullptr, output, eepromOutput);
    }
    case TCliCommand::Erase: return job.Erase(port);
    case TCliCommand::Info: return job.ReadFuses(port, memories.fuses);
    case TCliCommand::Fuses: {
        const bool writes = std::any_of(options.FuseWrites.begin(), options.FuseWrites.end(),
                                        [](const auto& value) { return value.has_value(); });
        return writes ? job.WriteFuses(port, options.FuseWrites, options.UnsafeFuses, memories.fuses)
                      : job.ReadFuses(port, memories.fuses);
    }
    case TCliCommand::Chips:
    case TCliCommand::Help:
    case TCliCommand::Version: break;
    }
    return TJobResult::Cancelled;
}

// Before the port opens: a read's outputs must be writable (and two, not
// one file the second would replace), the images of the other commands
// readable and sound. An exit status when not.
std::optional<int> PrepareFiles(const TCliOptions& options, TMemories& memories)
{
    if (options.Command == TCliCommand::Read && !options.File.empty() && !options.EepromFile.empty()
        && platform::NameOneFile(options.File, options.EepromFile))
        return Fail(kExitUsage, options.File + " and " + options.EepromFile
                                    + " are one file: the flash and the EEPROM are read into two");
    for (const TNamedFile& file : NamedFiles(options)) {
        if (options.Command == TCliCommand::Read) {
            if (const std::string refusal = (memories.*file.output).Create(file.path); !refusal.empty())
                return Fail(kExitCannotWrite, refusal);
        } else if (!(memories.*file.bytes = CheckedImage(file.path))) {
            return kExitBadFile;
        }
    }
    return std::nullopt;
}

// Before the port opens: a simulated chip the board knows, the lines the
// port has, and a trace that replaces no file of the job or of the board.
// Why not, or empty.
std::string PortUseRefusal(const TCliOptions& options, const TLoadSettings& settings, const std::string& port)
{
    std::string refusal;
    if (const std::string target = PortTarget(port, settings);
        NamesSimulatedBoard(target) && !ParseSimTarget(target, &refusal))
        return refusal;
    if (refusal = ModemLinesRefusal(port, settings); !refusal.empty()) return refusal;
    std::vector<std::string> jobFiles;
    for (const TNamedFile& file : NamedFiles(options)) jobFiles.push_back(file.path);
    return TraceFileRefusal(port, settings, jobFiles);
}

// After a read, each memory read into its file.
std::optional<int> SaveReads(const TCliOptions& options, TMemories& memories)
{
    for (const TNamedFile& file : NamedFiles(options)) {
        if (const std::string why = (memories.*file.output).Commit(FlashToIntelHex(*(memories.*file.bytes)));
            !why.empty())
            return Fail(kExitCannotWrite, why);
    }
    return std::nullopt;
}

// The one line a Cancel, a stop or a failed port leaves, saying what the
// chip went through.
void SayHowItEnded(TJobResult result, const TLoadJob& job)
{
    if (result == TJobResult::Cancelled)
        std::fprintf(stderr, "%s: cancelled: %s\n", kProgram, ChipStateText(job.ChipState()).c_str());
    if (result == TJobResult::Stopped)
        std::fprintf(stderr, "%s: stopped by %s: %s\n", kProgram,
                     platform::StopSignalName(platform::CaughtStopSignal()), ChipStateText(job.ChipState()).c_str());
    if (result == TJobResult::PortFailed)
        std::fprintf(stderr, "%s: the port failed: %s\n", kProgram, ChipStateText(job.ChipState()).c_str());
}

// The fuses as read, on standard output; after a refusal of a cut-off
// value alone, how to insist.
void SayFuses(TJobResult result, const TLoadJob& job, const TFuseValues& read)
{
    if (result == TJobResult::Refused && job.RefusedForCutOffOnly())
        std::fprintf(stderr, "%s: --unsafe-fuses writes it, after a prompt that must be answered yes\n", kProgram);
    if (job.FuseChip() && (result == TJobResult::FusesRead || result == TJobResult::Verified
                           || result == TJobResult::Differences))
        std::fputs(FuseReportText(*job.FuseChip(), read).c_str(), stdout);
}

// info: the chip's memories beside its signature, then its fuses as read.
void SayChip(TJobResult result, const TLoadJob& job, const TFuseValues& read)
{
    if (result != TJobResult::FusesRead || !job.FuseChip()) return;
    const TAvrChip& chip = *job.FuseChip();
    std::printf("EEPROM: %u bytes\n", unsigned{chip.Eeprom.Size});
    std::fputs(FuseReportText(chip, read).c_str(), stdout);
}

// Before a long write: how long its waits alone take, and the measured
// hold that shortens them. The chip is the one -p names, when it does.
// Returns the time said; 0 when nothing was.
std::uint64_t SayHowLongTheWriteTakes(const TCliOptions& options, const TLoadSettings& settings,
                                      const TMemories& memories)
{
    if (options.Command != TCliCommand::Write || !memories.flash || settings.MeasureHold || settings.DryRun
        || options.Quiet)
        return 0;
    const std::uint64_t waitsNs = LoadWaitsNs(*memories.flash, ModemLinePace(settings.PhaseNs), settings.ExpectedChip);
    const std::string said = LongLoadText(waitsNs, settings.PhaseNs);
    if (said.empty()) return 0;
    std::printf("%s\n", said.c_str());
    return waitsNs;
}

// After the job: what to check when the chip did not answer, and why its
// flash read as it did when its lock bits explain it.
void SayWhatToCheck(TJobResult result, const TLoadJob& job, const TTerminalFrontEnd& terminal)
{
    const TJobSeen seen{terminal.ChipAnswered(), terminal.LinkFaultSeen(), job.ChipState(), terminal.LockText()};
    for (const std::string& line : AdviceAfterJob(result, seen))
        std::fprintf(stderr, "%s: %s\n", kProgram, line.c_str());
}

int Run(const TCliOptions& options, TLoadSettings settings, std::atomic<bool>& stop)
{
    TTerminalFrontEnd::Choices choices;
    choices.AnswerPrompts = options.AnswerPrompts;
    choices.Quiet = options.Quiet;
    choices.Verbose = options.Verbose;
    choices.SayAdapter = options.Verbose || options.Command == TCliCommand::Info;
    choices.DrawProgress = platform::StandardErrorIsTerminal();

    TMemories memories;
    if (const std::optional<int> refused = PrepareFiles(options, memories)) return *refused;
    const std::optional<std::string> port = PortToUse(options, settings);
    if (!port) return Fail(kExitUsage, NoPortText(settings));
    if (const std::string refusal = PortUseRefusal(options, settings, *port); !refusal.empty())
        return Fail(kExitUsage, refusal);
    const std::string target = PortTarget(*port, settings);
    choices.SimulatedBoard = NamesSimulatedBoard(target);
    choices.PortAdvice = PortAdvice(target);
    choices.JobTimeSaidNs = SayHowLongTheWriteTakes(options, settings, memories);

    TTerminalFrontEnd terminal(choices, stdin, stdout, stderr);
    TDelayLoop delay;
    TLoadJob job(settings, terminal, delay);
    job.SetStopFlag(&stop);
    const TJobResult result = RunJob(job, options, *port, memories);
    terminal.Finish(ExitStatusFor(result) == kExitDone);
    SayHowItEnded(result, job);
    SayWhatToCheck(result, job, terminal);

    // A signal at a prompt is a Cancel; anywhere else it stops the job.
    if (result == TJobResult::Stopped) return kExitSignalBase + platform::CaughtStopSignal();
    if (options.Command == TCliCommand::Fuses) SayFuses(result, job, memories.fuses);
    if (options.Command == TCliCommand::Info) SayChip(result, job, memories.fuses);
    if (result == TJobResult::FlashRead) {
        if (const std::optional<int> failed = SaveReads(options, memories)) return *failed;
    }
    return ExitStatusFor(result);
}

} // namespace

int main(int argc, char* argv[])
{
    const platform::TProgramArguments arguments(argc, argv);
    const TCliParse parse = ParseCommandLine(arguments.Count(), arguments.Values());
    if (!parse.Options) {
        std::fprintf(stderr, "%s: %s\nTry '%s --help'.\n", kProgram, parse.Error.c_str(), kProgram);
        return kExitUsage;
    }
    const TCliOptions& options = *parse.Options;
    if (options.Command == TCliCommand::Help) {
        std::fputs(UsageText().c_str(), stdout);
        return kExitDone;
    }
    if (options.Command == TCliCommand::Chips) {
        std::fputs(ChipListText().c_str(), stdout);
        return kExitDone;
    }
    if (options.Command == TCliCommand::Version) {
        std::printf("%s %s\n", kProgram, TarnwickVersion);
        return kExitDone;
    }
    static std::atomic<bool> stop{false};
    platform::CatchStopSignals(stop, kProgram);
    try {
        TLoadSettings settings;
        try {
            settings = SettingsFor(options);
        } catch (const std::invalid_argument& refused) {
            return Fail(kExitUsage, refused.what());
        }
        return Run(options, settings, stop);
    } catch (const std::exception& error) {
        return Fail(70, error.what()); // the port was closed on the way out
    } catch (...) {
        return Fail(70, "ended with an unknown error");
    }
}
