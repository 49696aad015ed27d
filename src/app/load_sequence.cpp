// The Load button: leads the operator through the jumper moves, opens the
// port, finds and erases the chip, then programs and verifies the file.
// Every way out that opened the port closes it again, an error thrown from
// deep inside included.

#include "main_form.h"

#include "communic.h"
#include "image_file.h"
#include "message_box.h"
#include "ui_main_form.h"

#include <QCoreApplication>
#include <QFile>

#include <exception>

namespace {

const QString kNoFileBox = QStringLiteral("Please specify a file first!");
const QString kRunJumperBox =
    QStringLiteral("Starting communication: Make sure that JP2 is in RUN position and press OK");
const QString kProgJumperBox =
    QStringLiteral("Move JP2 to PROG position and press OK to check communication and erase flash memory");
const QString kNoAnswerBox = QStringLiteral("Communication failure");
const QString kReloadJumperBox = QStringLiteral(
    "Communication ok. Move JP2 to RUN position and back to PROG position (can sometimes be omitted). "
    "Then press OK to load the program");
const QString kFileErrorBox = QStringLiteral("Error opening file ");
// For an error that carries no message of its own.
const QString kUnknownErrorBox = QStringLiteral("The Load ended with an unknown error.");

// Lets the window repaint where the first prompt covered it and show what
// opening the port wrote on the status line.
constexpr int kPumpsAfterOpen = 100;

// Marks the window busy for the length of one Load. Restores rather than
// clears: a click taken during the pump after opening the port starts a
// Load inside the Load, and the outer one is still running after it.
class TLoadRunning {
public:
    explicit TLoadRunning(bool& flag) : flag_(flag), before_(flag) { flag_ = true; }
    ~TLoadRunning() { flag_ = before_; }
    TLoadRunning(const TLoadRunning&) = delete;
    TLoadRunning& operator=(const TLoadRunning&) = delete;

private:
    bool& flag_;
    const bool before_;
};

bool Confirmed(QWidget* parent, const QString& prompt)
{
    return ShowMessageBox(parent, TBoxKind::Prompt, prompt) == TBoxAnswer::Ok;
}

void Warn(QWidget* parent, const QString& text) { ShowMessageBox(parent, TBoxKind::Warning, text); }

} // namespace

// An error thrown inside a Load (no thread for the calibration, memory
// gone) ends at this edge: it must not unwind through Qt's signal delivery,
// and the port must not stay open behind it. The operator sees the message
// in a warning box and can press Load again.
void TMainForm::BtnLoadClick()
{
    const TLoadRunning busy(LoadRunning);
    try {
        RunLoad();
    } catch (const std::exception& error) {
        ClosePort();
        Warn(this, QString::fromLocal8Bit(error.what()));
    } catch (...) {
        ClosePort();
        Warn(this, kUnknownErrorBox);
    }
}

void TMainForm::RunLoad()
{
    if (ui->EdtFile->text() == NoFileText) {
        Warn(this, kNoFileBox);
        return;
    }
    if (!Confirmed(this, kRunJumperBox)) return;

    OpenPort();
    for (int i = 0; i < kPumpsAfterOpen; ++i) QCoreApplication::processEvents();
    if (!PortHandle) return;

    if (!Confirmed(this, kProgJumperBox)) {
        ClosePort();
        return;
    }
    Delay.Calibrate();
    const TProgrammerLink link{PortHandle.get(), &Delay};
    if (EnableAndErase(&link) != kChipAnswered) {
        Warn(this, kNoAnswerBox);
        ClosePort();
        return;
    }
    if (!Confirmed(this, kReloadJumperBox)) {
        ClosePort();
        return;
    }

    const QString fileName = ui->EdtFile->text();
    std::optional<std::vector<std::uint8_t>> image = ReadImageFile(QFile::encodeName(fileName).toStdString());
    if (!image) {
        Warn(this, kFileErrorBox + fileName);
        ClosePort();
        return;
    }
    SetProgress(0);
    if (ProgramHexImage(&link, image->data(), image->size())) VerifyHexImage(&link, image->data(), image->size());
    image.reset(); // the image goes before the port, as always
    ClosePort();
}
