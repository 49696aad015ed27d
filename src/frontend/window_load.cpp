#include "window_load.h"

#include "environment_settings.h"
#include "hex_records.h"
#include "hold_measure.h"
#include "image_file.h"
#include "load_estimate.h"
#include "load_job.h"
#include "time_left.h"
#include "window_arguments.h"
#include "window_texts.h"

#include <exception>
#include <filesystem>

namespace {

// Marks the window busy with `job` for the length of one Load, and ready
// for the next one after it, whichever way it ends.
class TLoadRunning {
public:
    TLoadRunning(TLoadJob*& running, TLoadJob& job, std::atomic<bool>& stop) : running_(running), stop_(stop)
    {
        running_ = &job;
        stop_.store(false, std::memory_order_relaxed);
        job.SetStopFlag(&stop_);
    }
    ~TLoadRunning() { running_ = nullptr; }
    TLoadRunning(const TLoadRunning&) = delete;
    TLoadRunning& operator=(const TLoadRunning&) = delete;

private:
    TLoadJob*& running_;
    std::atomic<bool>& stop_;
};

// What the chip went through, as the status line says it.
const char* ChipStateText(TChipState state)
{
    switch (state) {
    case TChipState::Erased: return window_text::kChipErased;
    case TChipState::PartlyWritten: return window_text::kChipPartlyWritten;
    case TChipState::Written: return window_text::kChipNotVerified;
    default: return nullptr;
    }
}

// The status line keeps its last text while a Load changes nothing, and
// after a Load that wrote and verified (the passes said how it went). A
// Load that changed the chip and then ended without a word on the status
// line would leave the Load before's verdict standing over a chip that no
// longer holds it, and a pass that gave up has said where but not what the
// chip holds: such a Load says what became of the chip.
std::optional<std::string> EndOfLoadText(TJobResult result, TChipState state)
{
    const char* chip = ChipStateText(state);
    if (!chip) return std::nullopt;
    switch (result) {
    case TJobResult::Cancelled: return std::string(window_text::kCancelled) + ": " + chip;
    case TJobResult::Stopped: return std::string(window_text::kStopped) + ": " + chip;
    case TJobResult::PortFailed: return std::string(window_text::kPortFailed) + ": " + chip;
    case TJobResult::NoAnswer:
        // Box 4 after an erase that went out.
        if (state == TChipState::Erased) return std::string(window_text::kNoAnswerAfterErase);
        return std::nullopt;
    default: return std::nullopt;
    }
}

// A pass that gave up when the chip stopped answering has said where; the
// status line adds what the chip holds now. The bar stays where the pass
// stopped.
void SayWhatAPassLeft(TJobResult result, TChipState state, const std::string& shown, TLoadFrontEnd& frontEnd)
{
    if (result != TJobResult::NoAnswer || state == TChipState::Erased) return;
    if (const char* chip = ChipStateText(state)) ShowStatus(&frontEnd, shown + " - " + chip);
}

// True when a data record of the (checked) image names at least one byte.
bool NamesAnyByte(const std::vector<std::uint8_t>& image)
{
    THexRecordReader reader(image.data(), image.size(), kLargestFlashBytes);
    THexRecord record;
    while (reader.HasRecord() && reader.Read(record) == THexError::None)
        if (record.type == kHexData && record.count > 0) return true;
    return false;
}

// The file read whole and every record checked before anything goes to
// the chip: the erase would destroy what the chip holds for a file that
// could never be written. The chip's own flash size is checked once it has
// named itself, still before the erase. Null after saying why: the file
// that cannot be opened in box 6 and on the status line, a bad record or
// an image with no data on the status line.
std::optional<std::vector<std::uint8_t>> CheckedImage(const std::string& fileField, const std::string& fileName,
                                                      TLoadFrontEnd& frontEnd)
{
    std::string whyNot;
    std::optional<std::vector<std::uint8_t>> image = ReadImageFile(fileName, &whyNot);
    if (!image) {
        frontEnd.Warn(load_text::kFileError + fileField);
        ShowStatus(&frontEnd,
                   load_text::kFileError + fileField + ": " + window_text::kNothingSent + " (" + whyNot + ")");
        return std::nullopt;
    }
    if (const THexCheck check = CheckHexImage(image->data(), image->size(), kLargestFlashBytes); !check.Ok()) {
        ReportLineError(&frontEnd, HexErrorText(check.error), check.recordNumber);
        return std::nullopt;
    }
    if (!NamesAnyByte(*image)) {
        ShowStatus(&frontEnd, window_text::kNoDataInFile);
        return std::nullopt;
    }
    return image;
}

// Before a long Load, on the status line: how long its waits take at the
// hold it starts with, and what the measured hold does about it. The chip
// has not named itself yet: the least that any chip takes.
std::string LongLoadNote(const std::vector<std::uint8_t>& image, const TLoadSettings& settings)
{
    const std::uint64_t waitsNs = LoadWaitsNs(image, ModemLinePace(settings.PhaseNs), nullptr);
    if (waitsNs <= kLongLoadNs) return {};
    // Short enough for the status line's width.
    const std::string takes =
        "This Load takes " + DurationText(waitsNs) + " at " + HoldText(settings.PhaseNs) + " a level";
    if (settings.MeasureHold) return takes + ", less at the measured hold";
    return takes + "; the measured hold is faster";
}

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

} // namespace

std::optional<TStatusShown> TLoadButton::Press(const std::string& fileField, const std::string& portName,
                                               TLoadFrontEnd& frontEnd)
{
    if (running_) return std::nullopt;
    if (fileField == window_text::kNoFile) {
        frontEnd.Warn(window_text::kNoFileBox);
        return std::nullopt;
    }
    try {
        return Run(fileField, portName, frontEnd);
    } catch (const std::exception& error) {
        frontEnd.Warn(error.what());
    } catch (...) {
        frontEnd.Warn(window_text::kUnknownErrorBox);
    }
    return std::nullopt;
}

void TLoadButton::UseArguments(const std::vector<std::string>& arguments)
{
    holdArgument_ = WindowArgumentsFrom(arguments).Hold;
}

// The environment's settings, with a hold from the window's arguments in
// place of TARNWICK_HOLD_US.
TLoadSettings TLoadButton::Settings() const
{
    TLoadSettings settings =
        SettingsFromEnvironment(holdArgument_ ? THoldFromEnvironment::Ignored : THoldFromEnvironment::Read);
    if (holdArgument_) ApplyHoldArgument(*holdArgument_, settings);
    return settings;
}

std::optional<TStatusShown> TLoadButton::Run(const std::string& fileField, const std::string& portName,
                                             TLoadFrontEnd& frontEnd)
{
    status_.LoadStarted();
    const std::string fileName = FileNameInField(fileField);
    const std::optional<std::vector<std::uint8_t>> image = CheckedImage(fileField, fileName, frontEnd);
    if (!image) return std::nullopt;
    const TLoadSettings settings = Settings();
    if (const std::string note = LongLoadNote(*image, settings); !note.empty()) ShowStatus(&frontEnd, note);

    TTimeTellingFrontEnd timed(frontEnd);
    TLoadJob job(settings, timed, delay_);
    const TLoadRunning busy(running_, job, stop_);
    const TJobResult result = job.LoadImage(portName, *image, fileName);
    if (result == TJobResult::Verified) frontEnd.SetProgress(100);
    SayWhatAPassLeft(result, job.ChipState(), status_.Text(), frontEnd);
    const std::optional<std::string> text = EndOfLoadText(result, job.ChipState());
    if (!text) return std::nullopt;
    return status_.Write(*text);
}

bool TLoadButton::PortIsOpen() const { return running_ && running_->PortIsOpen(); }

std::string FileNameInField(const std::string& fileField)
{
    std::size_t first = 0;
    std::size_t end = fileField.size();
    while (first < end && IsBlank(fileField[first])) ++first;
    while (end > first && IsBlank(fileField[end - 1])) --end;
    if (end - first >= 2 && fileField[first] == '"' && fileField[end - 1] == '"')
        return fileField.substr(first + 1, end - first - 2);
    return fileField;
}

std::string FolderOfFieldFile(const std::string& fileField)
{
    if (fileField == window_text::kNoFile) return {};
    const std::filesystem::path folder = std::filesystem::path(FileNameInField(fileField)).parent_path();
    std::error_code error;
    if (folder.empty() || !std::filesystem::is_directory(folder, error)) return {};
    return folder.string();
}
