#pragma once

#include "platform/serial_port.h"
#include "status_reporter.h"
#include "timerfuncs.h"

#include <QString>
#include <QWidget>

#include <memory>
#include <string>

class QCloseEvent;
class QFileDialog;

namespace Ui {
class TMainForm;
}

// The file field's placeholder. A Load does not start while the field holds
// exactly this text.
extern const QString NoFileText;

// Tarnwick's one window: the port choice, the file name, Load and Quit, the
// progress bar, the status line and the instructions. It owns the open port
// and the calibrated delay from one Load to the next, and is what the link
// and the passes report to.
class TMainForm final : public QWidget, public TStatusReporter {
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

    // Read-only views of the window's own state, for tests and diagnostics.
    bool PortIsOpen() const { return PortHandle != nullptr; }
    const TDelayLoop& DelayLoop() const { return Delay; }

protected:
    // A close request while a Load runs is refused: the port must be closed
    // by the Load itself, on its way out.
    void closeEvent(QCloseEvent* event) override;

private slots:
    // The window's handlers, named after their control and event.
    void FormCreate();        // the window is built: COM1 and the placeholder
    void BitBtn2Click();      // Quit
    void SpeedButton1Click(); // the folder button beside the file field
    void BtnLoadClick();      // Load: the whole job, in load_sequence.cpp

private:
    // The Load itself, behind BtnLoadClick's error edge.
    void RunLoad();
    // The port, opened by the Load and closed on every way out of it.
    bool OpenPort();
    void ClosePort();
    // Replaces the status line's text, and its tooltip (none when empty).
    void ShowStatusNow(const QString& text, const QString& toolTip = {});
    void PaintAndAnswerWindowManager(QWidget* changed);
    void ConnectHandlers();

    std::unique_ptr<Ui::TMainForm> ui;
    QFileDialog* OpenDialog = nullptr; // a child of the window
    // The open port, or null while none is open. Only OpenPort and
    // ClosePort change it.
    std::unique_ptr<platform::SerialPort> PortHandle;
    TDelayLoop Delay;
    bool LoadRunning = false;
};
