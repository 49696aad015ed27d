#pragma once

#include "load_front_end.h"
#include "status_line.h"
#include "timerfuncs.h"
#include "window_load.h"

#include <QString>
#include <QWidget>

#include <memory>
#include <string>
#include <vector>

class QCloseEvent;
class QFileDialog;

namespace Ui {
class TMainForm;
}

// The file field's placeholder. A Load does not start while the field holds
// exactly this text.
extern const QString NoFileText;

// Tarnwick's one window: the port choice, the file name, Load and Quit, the
// progress bar, the status line and the instructions. It keeps the
// calibrated delay from one Load to the next, runs each Load as a job, and
// answers the job with its message boxes, status line and progress bar.
// While a Load runs, Load, Quit and the controls that name what it works
// with are disabled, and input given to them then is dropped.
class TMainForm final : public QWidget, public TLoadFrontEnd {
    Q_OBJECT

public:
    explicit TMainForm(QWidget* parent = nullptr);
    ~TMainForm() override;
    TMainForm(const TMainForm&) = delete;
    TMainForm& operator=(const TMainForm&) = delete;

    // The status line and the progress bar show a new value at once, even
    // while a Load keeps the event loop from running.
    void SetStatusText(const std::string& text) override;
    void SetProgress(int position) override;

    // The job's questions, answered with the window's message boxes.
    bool Confirm(const std::string& prompt) override;
    void Warn(const std::string& text) override;
    // "Unable to open COMn" and the reason on the status line, the reason
    // in its tooltip too.
    void PortNotOpened(const std::string& statusText, const std::string& reason) override;
    // Lets the window repaint where the first prompt covered it.
    void PortOpenTried() override;
    // The chip stands in the status line's tooltip for the rest of the Load.
    void ChipFound(const std::string& description) override;

    // The window's command line (--hold-us), read once at start.
    void UseArguments(const std::vector<std::string>& arguments);

    // Read-only views of the window's own state, for tests and diagnostics.
    bool PortIsOpen() const { return Loads.PortIsOpen(); }
    const TDelayLoop& DelayLoop() const { return Loads.DelayLoop(); }

signals:
    // Every text written to the status line, as it is written: the same
    // text twice is two writes. For tests and diagnostics.
    void StatusTextWritten(const QString& text);

protected:
    // A close request while a Load runs asks first: OK stops the Load,
    // which closes the port on its way out, and the window closes after it;
    // Cancel goes on with the Load.
    void closeEvent(QCloseEvent* event) override;

private slots:
    // The window's handlers, named after their control and event.
    void FormCreate();        // the window is built: COM1 and the placeholder
    void BitBtn2Click();      // Quit
    void SpeedButton1Click(); // the folder button beside the file field
    void BtnLoadClick();      // Load: hands the job to TLoadJob, in load_sequence.cpp
    void EdtFileReturnPressed(); // Enter in the file field: as Load, while Load takes clicks

private:
    // The words and the Tab order both windows share.
    void ApplyTexts();
    void ApplyTabOrder();
    // Replaces the status line's text, and its tooltip (none when empty).
    void ShowStatus(const TStatusShown& shown);
    void PaintAndAnswerWindowManager(QWidget* changed);
    void ConnectHandlers();
    void FillPortList();
    // Disables or enables the controls a Load keeps to itself.
    void EnableIdleOnlyControls(bool enabled);
    // Runs the Load with those controls disabled. Input that reached them
    // meanwhile is handled while they still are, which drops it.
    void RunLoadAlone();

    std::unique_ptr<Ui::TMainForm> ui;
    QFileDialog* OpenDialog = nullptr; // a child of the window
    // The Load button's job, the calibrated delay and the status line's
    // state, shared with the Windows window.
    TLoadButton Loads;
    // The operator chose to close the window during a Load: it closes once
    // the Load is over.
    bool CloseAfterLoad = false;
};
