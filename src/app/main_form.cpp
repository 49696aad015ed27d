#include "main_form.h"

#include "message_box.h"
#include "open_dialog.h"
#include "ui_main_form.h"
#include "window_layout.h"
#include "window_texts.h"

#include <QCloseEvent>
#include <QAbstractItemView>
#include <QCoreApplication>
#include <QFile>
#include <QFileDialog>
#include <QIcon>
#include <QLineEdit>

#include <algorithm>

const QString NoFileText = QString::fromLatin1(window_text::kNoFile);

namespace {

// Qt shows a tooltip that looks like HTML as HTML, and a device path can
// look like anything. Escaped inside a paragraph that is HTML for certain,
// every text reads as written, on one line.
QString AsPlainToolTip(const QString& text)
{
    if (text.isEmpty()) return {};
    return QStringLiteral("<p style='white-space:pre'>%1</p>").arg(text.toHtmlEscaped());
}

QString Text(const char* text) { return QString::fromUtf8(text); }

} // namespace

TMainForm::TMainForm(QWidget* parent)
    : QWidget(parent), ui(std::make_unique<Ui::TMainForm>())
{
    ui->setupUi(this);
    ApplyTexts();
    ApplyTabOrder();
    // Fixed size with a minimise box but no maximise box.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    setWindowIcon(QIcon(QStringLiteral(":/icons/tarnwick.svg")));
    // A narrow text margin, so that every instruction line shows on one
    // row of its own, as the lines are written.
    ui->Memo1->document()->setDocumentMargin(1);
    OpenDialog = CreateOpenDialog(this);
    ConnectHandlers();
    ui->cbPort->setFocus(); // the control that has the focus when the window opens
    FormCreate();
}

TMainForm::~TMainForm() = default;

void TMainForm::ApplyTexts()
{
    setWindowTitle(Text(window_text::kCaption));
    ui->Label3->setText(QString::fromStdString(window_text::BannerText()));
    ui->Label1->setText(Text(window_text::kInstructionsHeading));
    ui->Memo1->setPlainText(QString::fromStdString(window_text::InstructionText("\n")));
    ui->GroupBox1->setTitle(Text(window_text::kCommunicationFrame));
    ui->Label2->setText(Text(window_text::kPortLabel));
    FillPortList();
    ui->GroupBox2->setTitle(Text(window_text::kFileFrame));
    ui->GroupBox3->setTitle(Text(window_text::kProgressFrame));
    ui->SpeedButton1->setToolTip(Text(window_text::kFolderButtonTip));
    ui->BtnLoad->setText(Text(window_text::kLoadButton));
    ui->BitBtn2->setText(Text(window_text::kQuitButton));
}

// COM1 to COM4, then the machine's own ports; each entry keeps the name
// the Load opens beside the label it shows. The open list is as wide as its
// longest label, though the field keeps the width of the layout.
void TMainForm::FillPortList()
{
    int widest = 0;
    for (const window_text::TPortChoice& port : window_text::PortChoices()) {
        const QString label = QString::fromLocal8Bit(port.Label);
        ui->cbPort->addItem(label, QString::fromLocal8Bit(port.Name));
        widest = std::max(widest, ui->cbPort->fontMetrics().horizontalAdvance(label));
    }
    ui->cbPort->view()->setMinimumWidth(widest + 2 * ui->cbPort->view()->frameWidth() + 8);
}

void TMainForm::ApplyTabOrder()
{
    QWidget* before = nullptr;
    for (const std::string_view name : window_layout::kTabOrder) {
        auto* control = findChild<QWidget*>(QString::fromLatin1(name.data(), static_cast<qsizetype>(name.size())));
        if (before) setTabOrder(before, control);
        before = control;
    }
}

void TMainForm::ConnectHandlers()
{
    connect(ui->BtnLoad, &QPushButton::clicked, this, &TMainForm::BtnLoadClick);
    connect(ui->BitBtn2, &QPushButton::clicked, this, &TMainForm::BitBtn2Click);
    connect(ui->SpeedButton1, &QToolButton::clicked, this, &TMainForm::SpeedButton1Click);
    connect(ui->EdtFile, &QLineEdit::returnPressed, this, &TMainForm::EdtFileReturnPressed);
}

void TMainForm::FormCreate()
{
    ui->cbPort->setCurrentIndex(0);
    ui->EdtFile->setText(NoFileText);
}

void TMainForm::BitBtn2Click() { close(); }

// Enter in the file field does what the Load button would.
void TMainForm::EdtFileReturnPressed()
{
    if (ui->BtnLoad->isEnabled()) BtnLoadClick();
}

void TMainForm::UseArguments(const std::vector<std::string>& arguments) { Loads.UseArguments(arguments); }

// The dialog starts in the folder of the file the field names, where that
// folder exists.
void TMainForm::SpeedButton1Click()
{
    const std::string folder = FolderOfFieldFile(QFile::encodeName(ui->EdtFile->text()).toStdString());
    if (!folder.empty()) OpenDialog->setDirectory(QFile::decodeName(QByteArray::fromStdString(folder)));
    if (OpenDialog->exec() != QDialog::Accepted) return;
    const QStringList chosen = OpenDialog->selectedFiles();
    if (!chosen.isEmpty()) ui->EdtFile->setText(chosen.first());
}

void TMainForm::closeEvent(QCloseEvent* event)
{
    if (!Loads.Running()) {
        QWidget::closeEvent(event);
        return;
    }
    event->ignore();
    if (CloseAfterLoad) return; // asked and answered already
    if (ShowMessageBox(this, TBoxKind::Prompt, Text(window_text::kCloseDuringLoadBox)) != TBoxAnswer::Ok) return;
    CloseAfterLoad = true;
    Loads.StopTheLoad();
}

void TMainForm::SetStatusText(const std::string& text) { ShowStatus(Loads.Status().Write(text)); }

void TMainForm::SetProgress(int position)
{
    ui->ProgressBar->setValue(position);
    PaintAndAnswerWindowManager(ui->ProgressBar);
}

void TMainForm::ShowStatus(const TStatusShown& shown)
{
    const QString text = QString::fromStdString(shown.Text);
    ui->StatusBar->showMessage(text);
    ui->StatusBar->setToolTip(AsPlainToolTip(QString::fromLocal8Bit(shown.ToolTip))); // belongs to this text alone
    emit StatusTextWritten(text);
    PaintAndAnswerWindowManager(ui->StatusBar);
}

// A Load keeps the event loop busy for up to minutes. The new value is
// painted at once, and the window goes on answering the window manager
// (expose, pings, a close request), so the desktop does not take it for
// hung; input stays queued, and is dropped when the Load is over.
void TMainForm::PaintAndAnswerWindowManager(QWidget* changed)
{
    changed->repaint();
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

// The status line keeps its classic words; the reason rides beside them.
void TMainForm::PortNotOpened(const std::string& statusText, const std::string& reason)
{
    ShowStatus(Loads.Status().PortNotOpened(statusText, reason));
}

void TMainForm::ChipFound(const std::string& description)
{
    ui->StatusBar->setToolTip(AsPlainToolTip(QString::fromLocal8Bit(Loads.Status().ChipFound(description))));
}
