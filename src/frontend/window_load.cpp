#include "window_load.h"

#include "environment_settings.h"
#include "load_job.h"
#include "window_texts.h"

#include <exception>

namespace {

// Marks the window busy with `job` for the length of one Load. Restores
// rather than clears: a Load inside a Load leaves the outer one running.
class TLoadRunning {
public:
    TLoadRunning(TLoadJob*& running, TLoadJob& job) : running_(running), before_(running) { running_ = &job; }
    ~TLoadRunning() { running_ = before_; }
    TLoadRunning(const TLoadRunning&) = delete;
    TLoadRunning& operator=(const TLoadRunning&) = delete;

private:
    TLoadJob*& running_;
    TLoadJob* const before_;
};

void RunLoad(const std::string& fileField, const std::string& portName, TLoadFrontEnd& frontEnd,
             TDelayLoop& delay, TStatusLine& status, TLoadJob*& running)
{
    if (fileField == window_text::kNoFile) {
        frontEnd.Warn(window_text::kNoFileBox);
        return;
    }
    const TLoadSettings settings = SettingsFromEnvironment();
    TLoadJob job(settings, frontEnd, delay);
    const TLoadRunning busy(running, job);
    status.LoadStarted();
    job.Load(portName, fileField);
}

} // namespace

void RunLoadFromButton(const std::string& fileField, const std::string& portName, TLoadFrontEnd& frontEnd,
                       TDelayLoop& delay, TStatusLine& status, TLoadJob*& running)
{
    try {
        RunLoad(fileField, portName, frontEnd, delay, status, running);
    } catch (const std::exception& error) {
        frontEnd.Warn(error.what());
    } catch (...) {
        frontEnd.Warn(window_text::kUnknownErrorBox);
    }
}
