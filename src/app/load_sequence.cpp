// The Load button: hands the field's text and the port to the Load both
// windows run, and answers its prompts with the window's boxes.

#include "main_form.h"

#include "load_job.h"
#include "message_box.h"
#include "ui_main_form.h"
#include "window_load.h"

#include <QCoreApplication>
#include <QFile>

void TMainForm::BtnLoadClick()
{
    RunLoadFromButton(QFile::encodeName(ui->EdtFile->text()).toStdString(), ui->cbPort->currentText().toStdString(),
                      *this, Delay, Status, RunningJob);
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
