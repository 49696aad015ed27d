// The Load button: checks the file field, then hands the Load to the job
// and answers its prompts with the window's boxes. An error thrown from
// deep inside ends here, with the port already closed by the job.

#include "main_form.h"

#include "environment_settings.h"
#include "load_job.h"
#include "message_box.h"
#include "ui_main_form.h"

#include <QCoreApplication>
#include <QFile>

#include <exception>

namespace {

const QString kNoFileBox = QStringLiteral("Please specify a file first!");
// For an error that carries no message of its own.
const QString kUnknownErrorBox = QStringLiteral("The Load ended with an unknown error.");

// Lets the window repaint where the first prompt covered it and show what
// opening the port wrote on the status line.
constexpr int kPumpsAfterOpen = 100;

// Marks the window busy with `job` for the length of one Load. Restores
// rather than clears: a click taken during the pump after opening the port
// starts a Load inside the Load, and the outer one is still running after it.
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

} // namespace

// An error thrown inside a Load (no thread for the calibration, memory
// gone, a hold time refused) ends at this edge: it must not unwind through
// Qt's signal delivery, and the job has closed the port on its way out. The
// operator sees the message in a warning box and can press Load again.
void TMainForm::BtnLoadClick()
{
    try {
        RunLoad();
    } catch (const std::exception& error) {
        Warn(error.what());
    } catch (...) {
        Warn(kUnknownErrorBox.toStdString());
    }
}

void TMainForm::RunLoad()
{
    if (ui->EdtFile->text() == NoFileText) {
        Warn(kNoFileBox.toStdString());
        return;
    }
    const TLoadSettings settings = SettingsFromEnvironment();
    TLoadJob job(settings, *this, Delay);
    const TLoadRunning busy(RunningJob, job);
    ChipText.clear();
    job.Load(ui->cbPort->currentText().toStdString(), QFile::encodeName(ui->EdtFile->text()).toStdString());
}

bool TMainForm::Confirm(const std::string& prompt)
{
    return ShowMessageBox(this, TBoxKind::Prompt, QString::fromStdString(prompt)) == TBoxAnswer::Ok;
}

void TMainForm::Warn(const std::string& text)
{
    ShowMessageBox(this, TBoxKind::Warning, QString::fromLocal8Bit(text));
}

void TMainForm::PortOpenTried()
{
    for (int i = 0; i < kPumpsAfterOpen; ++i) QCoreApplication::processEvents();
}

bool TMainForm::PortIsOpen() const { return RunningJob && RunningJob->PortIsOpen(); }
