// tarnwick-cli: the Load of the window for scripts and Makefiles. Writes an
// Intel HEX file into a classic AVR chip and verifies it, verifies alone,
// or reads the flash back into a HEX file.

#include "build_info.h"
#include "cli_options.h"
#include "environment_settings.h"
#include "exit_status.h"
#include "hex_records.h"
#include "hex_writer.h"
#include "image_file.h"
#include "load_job.h"
#include "output_file.h"
#include "platform/console.h"
#include "terminal_front_end.h"

#include <atomic>
#include <cstdio>
#include <exception>
#include <filesystem>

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
    TLoadSettings settings = SettingsFromEnvironment();
    if (options.TracePath) settings.TracePath = *options.TracePath;
    if (options.PhaseNs) settings.PhaseNs = *options.PhaseNs;
    return settings;
}

// A trace never takes the place of the file a read writes.
void KeepTraceOffOutput(TLoadSettings& settings, const std::string& output)
{
    std::error_code error;
    if (settings.TracePath.empty()
        || std::filesystem::weakly_canonical(settings.TracePath, error) != std::filesystem::weakly_canonical(output, error))
        return;
    std::fprintf(stderr, "%s: no trace written to %s: it is the output file\n", kProgram, settings.TracePath.c_str());
    settings.TracePath.clear();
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
    if (const THexCheck check = CheckHexImage(image->data(), image->size()); !check.Ok()) {
        Fail(kExitBadFile, file + ": Line " + std::to_string(check.recordNumber) + ": " + HexErrorText(check.error));
        return std::nullopt;
    }
    return image;
}

int Run(const TCliOptions& options, TLoadSettings settings, std::atomic<bool>& stop)
{
    TTerminalFrontEnd::Choices choices;
    choices.AnswerPrompts = options.AnswerPrompts;
    choices.Quiet = options.Quiet;
    choices.DrawProgress = platform::StandardErrorIsTerminal();

    std::optional<std::vector<std::uint8_t>> image;
    if (options.Command == TCliCommand::Read) {
        if (const std::string refusal = OutputRefusal(options.File); !refusal.empty())
            return Fail(kExitCannotWrite, refusal);
        KeepTraceOffOutput(settings, options.File);
    } else if (!(image = CheckedImage(options.File))) {
        return kExitBadFile;
    }

    TTerminalFrontEnd terminal(choices, stdin, stdout, stderr);
    TDelayLoop delay;
    TLoadJob job(settings, terminal, delay);
    job.SetStopFlag(&stop);
    std::vector<std::uint8_t> flash;
    TJobResult result = TJobResult::Cancelled;
    switch (options.Command) {
    case TCliCommand::Write: result = job.LoadImage(options.Port, *image, options.File); break;
    case TCliCommand::Verify: result = job.Verify(options.Port, *image, options.File); break;
    default: result = job.Read(options.Port, options.Words, flash, options.File); break;
    }
    terminal.FinishProgress();

    // A signal at a prompt is a Cancel; anywhere else it stops the job.
    if (result == TJobResult::Stopped) return kExitSignalBase + platform::CaughtStopSignal();
    if (result == TJobResult::FlashRead) {
        if (const std::string why = ReplaceFileAtomically(options.File, FlashToIntelHex(flash)); !why.empty())
            return Fail(kExitCannotWrite, why);
    }
    return ExitStatusFor(result);
}

} // namespace

int main(int argc, char* argv[])
{
    const TCliParse parse = ParseCommandLine(argc, argv);
    if (!parse.Options) {
        std::fprintf(stderr, "%s: %s\nTry '%s --help'.\n", kProgram, parse.Error.c_str(), kProgram);
        return kExitUsage;
    }
    const TCliOptions& options = *parse.Options;
    if (options.Command == TCliCommand::Help) {
        std::fputs(UsageText().c_str(), stdout);
        return kExitDone;
    }
    if (options.Command == TCliCommand::Version) {
        std::printf("%s %s\n", kProgram, TarnwickVersion);
        return kExitDone;
    }
    static std::atomic<bool> stop{false};
    platform::CatchStopSignals(stop);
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
