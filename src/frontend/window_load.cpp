#include "window_load.h"

#include "environment_settings.h"
#include "image_file.h"
#include "load_job.h"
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
// after a Load that wrote (the passes said how it went). A Load that
// changed the chip and then ended without a word on the status line would
// leave the Load before's verdict standing over a chip that no longer
// holds it: such a Load says what became of the chip.
std::optional<std::string> EndOfLoadText(TJobResult result, TChipState state, const std::string& fileName)
{
    const char* chip = ChipStateText(state);
    if (!chip) return std::nullopt;
    switch (result) {
    case TJobResult::Cancelled: return std::string(window_text::kCancelled) + ": " + chip;
    case TJobResult::Stopped: return std::string(window_text::kStopped) + ": " + chip;
    case TJobResult::PortFailed: return std::string(window_text::kPortFailed) + ": " + chip;
    case TJobResult::NoAnswer:
        // Box 4 after an erase that went out; the passes report a chip that
        // stops answering while they write.
        if (state != TChipState::Erased) return std::nullopt;
        return std::string(window_text::kNoAnswerAfterErase);
    case TJobResult::FileError: {
        std::string reason;
        if (ReadImageFile(fileName, &reason)) reason = "it could not be read";
        return load_text::kFileError + fileName + ": " + window_text::kChipErasedShort + " (" + reason + ")";
    }
    default: return std::nullopt;
    }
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
        return Run(FileNameInField(fileField), portName, frontEnd);
    } catch (const std::exception& error) {
        frontEnd.Warn(error.what());
    } catch (...) {
        frontEnd.Warn(window_text::kUnknownErrorBox);
    }
    return std::nullopt;
}

std::optional<TStatusShown> TLoadButton::Run(const std::string& fileName, const std::string& portName,
                                             TLoadFrontEnd& frontEnd)
{
    const TLoadSettings settings = SettingsFromEnvironment();
    TLoadJob job(settings, frontEnd, delay_);
    const TLoadRunning busy(running_, job, stop_);
    status_.LoadStarted();
    const TJobResult result = job.Load(portName, fileName);
    const std::optional<std::string> text = EndOfLoadText(result, job.ChipState(), fileName);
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
