// The main window as the operator finds it: start-up state, the controls
// with their places and texts, the tab order, Quit and the file dialog.

#include "main_form.h"
#include "message_box.h"
#include "platform/serial_ports.h"
#include "port_opener.h"
#include "window_test_main.h"

#include <QApplication>
#include <QAbstractItemView>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QGroupBox>
#include <QImage>
#include <QPainter>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QStatusBar>
#include <QStyle>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTimer>
#include <QToolButton>

#include <functional>
#include <memory>

class MainFormTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void startUpState();
    void portListOffersComOneToFourThenTheMachinesPorts();
    void controlsSitWhereTheLayoutPutsThem_data();
    void controlsSitWhereTheLayoutPutsThem();
    void windowHasFixedSizeAndNoMaximiseBox();
    void instructionsHoldSevenLinesAndFit();
    void textsFitTheirControls_data();
    void textsFitTheirControls();
    void statusReportsFitTheStatusLine_data();
    void statusReportsFitTheStatusLine();
    void tabKeyVisitsControlsInOrder();
    void buttonsAndWindowHavePictures();
    void quitClosesAtOnceWithoutQuestion();
    void openDialogIsSetUp();
    void allFilesFilterMatchesEveryName();
    void browseSetsFieldOnlyWhenConfirmed_data();
    void browseSetsFieldOnlyWhenConfirmed();
    void browseStartsInTheFolderOfTheFieldsFile_data();
    void browseStartsInTheFolderOfTheFieldsFile();

private:
    template <typename T> T* Control(const char* name) const;
    int TextWidth(const QWidget* widget, const QString& text) const;
    int InkWidth(const QFont& font, const QString& text) const;
    // Runs `operate` on the file dialog once it is up, then clicks browse.
    void Browse(const std::function<void(QFileDialog*)>& operate);

    std::unique_ptr<TMainForm> form_;
    int boxesShown_ = 0;
};

void MainFormTest::initTestCase()
{
    for (const char* name : {"TARNWICK_COM1", "TARNWICK_COM2", "TARNWICK_COM3", "TARNWICK_COM4"})
        qputenv(name, "sim");
}

void MainFormTest::init()
{
    boxesShown_ = 0;
    SetMessageBoxShower([this](TBoxKind, const QString&) {
        ++boxesShown_;
        return TBoxAnswer::Cancel;
    });
    form_ = std::make_unique<TMainForm>();
}

void MainFormTest::cleanup()
{
    form_.reset();
    SetMessageBoxShower({});
}

template <typename T> T* MainFormTest::Control(const char* name) const
{
    T* control = form_->findChild<T*>(name);
    if (!control) qFatal("the window has no control %s", name);
    return control;
}

int MainFormTest::TextWidth(const QWidget* widget, const QString& text) const
{
    return widget->fontMetrics().horizontalAdvance(text);
}

// The columns that drawing `text` in `font` blackens, counted from the
// pen position: what a control must be wide enough to show.
int MainFormTest::InkWidth(const QFont& font, const QString& text) const
{
    QImage canvas(QFontMetrics(font).horizontalAdvance(text) + 20, 40, QImage::Format_RGB32);
    canvas.fill(Qt::white);
    QPainter painter(&canvas);
    painter.setFont(font);
    painter.setPen(Qt::black);
    painter.drawText(0, 30, text);
    painter.end();
    int lastInk = -1;
    for (int x = 0; x < canvas.width(); ++x)
        for (int y = 0; y < canvas.height(); ++y)
            if (canvas.pixel(x, y) != qRgb(255, 255, 255)) lastInk = x;
    return lastInk + 1;
}

void MainFormTest::startUpState()
{
    form_->show();
    QVERIFY(QTest::qWaitForWindowActive(form_.get()));

    QCOMPARE(form_->windowTitle(), QString("Tarnwick"));
    QCOMPARE(Control<QComboBox>("cbPort")->currentIndex(), 0);
    QCOMPARE(Control<QComboBox>("cbPort")->currentText(), QString("COM1"));
    QCOMPARE(Control<QLineEdit>("EdtFile")->text(), QString("Please specify a file..."));
    QCOMPARE(NoFileText, QString("Please specify a file..."));
    QCOMPARE(Control<QStatusBar>("StatusBar")->currentMessage(), QString());
    QCOMPARE(Control<QProgressBar>("ProgressBar")->value(), 0);
    QCOMPARE(QApplication::focusWidget(), Control<QComboBox>("cbPort"));
    QVERIFY(!form_->PortIsOpen());
    QCOMPARE(form_->DelayLoop().Calibrated, 0);
    QCOMPARE(form_->DelayLoop().LoopsPerSecond, 0u);
    QCOMPARE(form_->DelayLoop().Expired.load(), 0);
    QCOMPARE(Control<QLabel>("Label3")->text(), QString("Tarnwick 1.00a"));
    QVERIFY(Control<QLabel>("Label4")->text().isEmpty());
    QVERIFY(!Control<QLabel>("Label4")->isVisible());
    QCOMPARE(boxesShown_, 0);
}

// COM1 to COM4 as ever, then the ports this machine has, as sysfs lists
// them: here a tree of the test's own, with the console, a UART and a USB
// adapter. Each entry carries the name the Load opens.
void MainFormTest::portListOffersComOneToFourThenTheMachinesPorts()
{
    QTemporaryDir sysfs;
    QVERIFY(sysfs.isValid());
    const QDir root(sysfs.path());
    const auto write = [&](const QString& name, const QByteArray& text) {
        QVERIFY(root.mkpath(QFileInfo(root.filePath(name)).path()));
        QFile file(root.filePath(name));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(text);
    };
    write("class/tty/console/active", "tty0 ttyS0\n");
    for (const char* uart : {"ttyS0", "ttyS1"}) {
        QVERIFY(root.mkpath(QString("class/tty/%1/device").arg(uart)));
        write(QString("class/tty/%1/type").arg(uart), "4\n");
    }
    QVERIFY(root.mkpath("devices/usb1/1-1/1-1:1.0/ttyUSB0"));
    write("devices/usb1/1-1/manufacturer", "FTDI\n");
    write("devices/usb1/1-1/product", "FT232R USB UART\n");
    QVERIFY(root.mkpath("class/tty/ttyUSB0"));
    QVERIFY(QFile::link(root.filePath("devices/usb1/1-1/1-1:1.0/ttyUSB0"), root.filePath("class/tty/ttyUSB0/device")));
    platform::SetSerialPortSource(sysfs.path().toStdString());
    form_ = std::make_unique<TMainForm>();
    platform::SetSerialPortSource(QDir(sysfs.path()).filePath("none").toStdString());

    auto* ports = Control<QComboBox>("cbPort");
    QStringList items;
    QStringList names;
    for (int i = 0; i < ports->count(); ++i) {
        items << ports->itemText(i);
        names << ports->itemData(i).toString();
    }
    QCOMPARE(items, QStringList({"COM1", "COM2", "COM3", "COM4", "/dev/ttyS1", "/dev/ttyUSB0  FTDI FT232R USB UART"}));
    QCOMPARE(names, QStringList({"COM1", "COM2", "COM3", "COM4", "/dev/ttyS1", "/dev/ttyUSB0"}));
    QVERIFY(!ports->isEditable());
    QCOMPARE(ports->currentIndex(), 0);
    QVERIFY(ports->view()->minimumWidth() > TextWidth(ports, items.last()));
    // The field keeps its place and width; only the open list is wider.
    form_->show();
    QVERIFY(QTest::qWaitForWindowExposed(form_.get()));
    QCOMPARE(ports->geometry(), QRect(37, 21, 76, 21));
}

void MainFormTest::controlsSitWhereTheLayoutPutsThem_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("parent");
    QTest::addColumn<QRect>("geometry");
    QTest::newRow("Label3") << "Label3" << "TMainForm" << QRect(8, 8, 267, 13);
    QTest::newRow("Label1") << "Label1" << "TMainForm" << QRect(8, 48, 67, 13);
    QTest::newRow("Memo1") << "Memo1" << "TMainForm" << QRect(8, 72, 465, 113);
    QTest::newRow("GroupBox1") << "GroupBox1" << "TMainForm" << QRect(0, 192, 129, 57);
    // One pixel wider than designed: the colon of "Port:" ends in the 23rd
    // column in this font.
    QTest::newRow("Label2") << "Label2" << "GroupBox1" << QRect(8, 24, 28, 13);
    QTest::newRow("cbPort") << "cbPort" << "GroupBox1" << QRect(37, 21, 76, 21);
    QTest::newRow("GroupBox2") << "GroupBox2" << "TMainForm" << QRect(136, 192, 345, 57);
    QTest::newRow("EdtFile") << "EdtFile" << "GroupBox2" << QRect(8, 21, 297, 21);
    QTest::newRow("SpeedButton1") << "SpeedButton1" << "GroupBox2" << QRect(312, 21, 23, 22);
    QTest::newRow("BtnLoad") << "BtnLoad" << "TMainForm" << QRect(24, 264, 75, 25);
    QTest::newRow("GroupBox3") << "GroupBox3" << "TMainForm" << QRect(136, 251, 345, 46);
    QTest::newRow("ProgressBar") << "ProgressBar" << "GroupBox3" << QRect(16, 20, 313, 16);
    QTest::newRow("BitBtn2") << "BitBtn2" << "TMainForm" << QRect(200, 304, 75, 25);
    QTest::newRow("StatusBar") << "StatusBar" << "TMainForm" << QRect(0, 339, 485, 19);
}

void MainFormTest::controlsSitWhereTheLayoutPutsThem()
{
    QFETCH(QString, name);
    QFETCH(QString, parent);
    QFETCH(QRect, geometry);
    form_->show();
    QVERIFY(QTest::qWaitForWindowExposed(form_.get()));
    const auto* control = Control<QWidget>(qPrintable(name));
    QCOMPARE(control->parentWidget()->objectName(), parent);
    QCOMPARE(control->geometry(), geometry);
    QVERIFY(control->isVisible());
}

void MainFormTest::windowHasFixedSizeAndNoMaximiseBox()
{
    form_->show();
    QVERIFY(QTest::qWaitForWindowExposed(form_.get()));
    QCOMPARE(form_->size(), QSize(485, 358));
    QCOMPARE(form_->minimumSize(), QSize(485, 358));
    QCOMPARE(form_->maximumSize(), QSize(485, 358));
    form_->resize(600, 500);
    QCOMPARE(form_->size(), QSize(485, 358));
    const Qt::WindowFlags flags = form_->windowFlags();
    QVERIFY(!(flags & Qt::WindowMaximizeButtonHint));
    QVERIFY(flags & Qt::WindowMinimizeButtonHint);
    QVERIFY(flags & Qt::WindowSystemMenuHint);
    QVERIFY(flags & Qt::WindowCloseButtonHint);
}

void MainFormTest::instructionsHoldSevenLinesAndFit()
{
    auto* memo = Control<QPlainTextEdit>("Memo1");
    const QStringList lines = {
        "1. Connect circuit board to computer.",
        "2. Specify the COM port, to which the board has been connected to.",
        "3. Move all jumbers except JP2 to PROG position, JP2 must remain in the RUN position.",
        "4. Connect power to circuit board",
        "5. Specify the file name of the file to load.",
        "6. Press the \"Load\" button and follow the instructions. If a communication failure occurs, maybe ",
        "the jumper settings are wrong or there is a problem with the board or with the PCs serial port.",
    };
    QCOMPARE(memo->toPlainText().split('\n'), lines);
    QCOMPARE(memo->blockCount(), 7);
    QVERIFY(memo->isReadOnly());
    QCOMPARE(memo->frameShape(), QFrame::NoFrame);
    QCOMPARE(memo->lineWrapMode(), QPlainTextEdit::WidgetWidth);
    QCOMPARE(memo->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    QCOMPARE(memo->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);

    form_->show();
    QVERIFY(QTest::qWaitForWindowExposed(form_.get()));
    // Nothing to scroll to, and the end of the text inside the visible part.
    QCOMPARE(memo->verticalScrollBar()->maximum(), 0);
    QCOMPARE(memo->horizontalScrollBar()->maximum(), 0);
    for (QTextBlock line = memo->document()->firstBlock(); line.isValid(); line = line.next())
        QVERIFY2(line.layout()->lineCount() == 1, qPrintable("wrapped: " + line.text()));
    QTextCursor end(memo->document());
    end.movePosition(QTextCursor::End);
    QVERIFY2(memo->cursorRect(end).bottom() < memo->viewport()->height(),
             qPrintable(QString("text ends at %1 of %2")
                            .arg(memo->cursorRect(end).bottom())
                            .arg(memo->viewport()->height())));
}

void MainFormTest::textsFitTheirControls_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("text");
    QTest::newRow("Label3") << "Label3" << "Tarnwick 1.00a";
    QTest::newRow("Label1") << "Label1" << "Instructions";
    QTest::newRow("Label2") << "Label2" << "Port:";
    QTest::newRow("GroupBox1") << "GroupBox1" << "Communication";
    QTest::newRow("GroupBox2") << "GroupBox2" << "File";
    QTest::newRow("GroupBox3") << "GroupBox3" << "Progress";
    QTest::newRow("BtnLoad") << "BtnLoad" << "Load";
    QTest::newRow("BitBtn2") << "BitBtn2" << "Quit";
    QTest::newRow("EdtFile") << "EdtFile" << "Please specify a file...";
    QTest::newRow("cbPort") << "cbPort" << "COM4";
}

// Measures with the control's own font and the style's own margins.
void MainFormTest::textsFitTheirControls()
{
    QFETCH(QString, name);
    QFETCH(QString, text);
    form_->show();
    QVERIFY(QTest::qWaitForWindowExposed(form_.get()));
    const auto* control = Control<QWidget>(qPrintable(name));
    const QStyle* style = control->style();
    int needed = TextWidth(control, text);
    if (auto* label = qobject_cast<const QLabel*>(control)) {
        QCOMPARE(label->text(), text);
        // What shows is the ink; the advance may add blank space behind it.
        needed = InkWidth(control->font(), text);
        QVERIFY(control->fontMetrics().height() <= control->height());
    } else if (auto* group = qobject_cast<const QGroupBox*>(control)) {
        QCOMPARE(group->title(), text);
        needed += 8 + 2 * style->pixelMetric(QStyle::PM_DefaultFrameWidth); // the title's indent
    } else if (auto* button = qobject_cast<const QPushButton*>(control)) {
        QCOMPARE(button->text(), text);
        needed += button->iconSize().width() + 4 + 2 * style->pixelMetric(QStyle::PM_ButtonMargin);
    } else if (auto* edit = qobject_cast<const QLineEdit*>(control)) {
        QCOMPARE(edit->text(), text);
        needed += 2 * style->pixelMetric(QStyle::PM_DefaultFrameWidth) + 4;
    } else if (auto* combo = qobject_cast<const QComboBox*>(control)) {
        QVERIFY(combo->findText(text) >= 0);
        needed = combo->minimumSizeHint().width();
        QVERIFY(combo->minimumSizeHint().height() <= combo->height() + 2);
    }
    QVERIFY2(needed <= control->width(), qPrintable(QString("%1 needs %2 px of %3").arg(text).arg(needed).arg(control->width())));
}

void MainFormTest::statusReportsFitTheStatusLine_data()
{
    QTest::addColumn<QString>("text");
    QTest::newRow("verdict") << "Verify ok, programming successfull!";
    QTest::newRow("failed verdict") << "There were differences, programming failed";
    QTest::newRow("widest difference") << "Difference at word address ffff: In chip: ffff, should be: ffff";
    QTest::newRow("record error") << "Line 4294967295: Address out of range";
}

void MainFormTest::statusReportsFitTheStatusLine()
{
    QFETCH(QString, text);
    form_->show();
    QVERIFY(QTest::qWaitForWindowExposed(form_.get()));
    form_->SetStatusText(text.toStdString());
    auto* status = Control<QStatusBar>("StatusBar");
    QCOMPARE(status->currentMessage(), text);
    QVERIFY(TextWidth(status, text) + 8 <= status->width());
    QVERIFY(status->fontMetrics().height() <= status->height());
}

void MainFormTest::tabKeyVisitsControlsInOrder()
{
    form_->show();
    QVERIFY(QTest::qWaitForWindowActive(form_.get()));
    const QStringList order = {"Memo1", "EdtFile", "BtnLoad", "BitBtn2", "cbPort"};
    QStringList visited;
    for (int i = 0; i < order.size(); ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        visited << QApplication::focusWidget()->objectName();
    }
    QCOMPARE(visited, order);
}

void MainFormTest::buttonsAndWindowHavePictures()
{
    for (const char* name : {"BtnLoad", "BitBtn2", "SpeedButton1"}) {
        const auto* button = Control<QAbstractButton>(name);
        QVERIFY2(!button->icon().pixmap(16, 16).isNull(), name);
    }
    QVERIFY(Control<QToolButton>("SpeedButton1")->text().isEmpty());
    // A picture alone: its tooltip says what it does.
    QCOMPARE(Control<QToolButton>("SpeedButton1")->toolTip(), QString("Select the file to load"));
    QVERIFY(!form_->windowIcon().pixmap(32, 32).isNull());
}

void MainFormTest::quitClosesAtOnceWithoutQuestion()
{
    form_->show();
    QVERIFY(QTest::qWaitForWindowExposed(form_.get()));
    // The program's own event loop, ended by Quit alone. Should Quit fail,
    // the backstop ends the loop with another code.
    QTimer backstop;
    backstop.setSingleShot(true);
    connect(&backstop, &QTimer::timeout, [] { QApplication::exit(1); });
    backstop.start(10000);
    QTimer::singleShot(0, form_.get(), [this] { QTest::mouseClick(Control<QPushButton>("BitBtn2"), Qt::LeftButton); });
    QApplication::setQuitOnLastWindowClosed(true);
    const int exitCode = QApplication::exec();
    QApplication::setQuitOnLastWindowClosed(false);

    QCOMPARE(exitCode, 0);
    QVERIFY(!form_->isVisible());
    QCOMPARE(boxesShown_, 0);
    QVERIFY(!form_->PortIsOpen());
}

void MainFormTest::openDialogIsSetUp()
{
    const auto* dialog = Control<QFileDialog>("OpenDialog");
    QCOMPARE(dialog->windowTitle(), QString("Select file"));
    QCOMPARE(dialog->nameFilters(), QStringList({"Intel .hex files (*.hex)", "All files (*.*)"}));
    QCOMPARE(dialog->selectedNameFilter(), QString("Intel .hex files (*.hex)"));
    QCOMPARE(dialog->defaultSuffix(), QString("hex"));
    QCOMPARE(dialog->fileMode(), QFileDialog::ExistingFile);
    QCOMPARE(dialog->acceptMode(), QFileDialog::AcceptOpen);
    QVERIFY(dialog->testOption(QFileDialog::DontUseNativeDialog));
    QVERIFY(dialog->isSizeGripEnabled());
}

void MainFormTest::allFilesFilterMatchesEveryName()
{
    auto* dialog = Control<QFileDialog>("OpenDialog");
    dialog->show();
    QVERIFY(QTest::qWaitForWindowExposed(dialog));
    auto* model = dialog->findChild<QFileSystemModel*>();
    auto* types = dialog->findChild<QComboBox*>("fileTypeCombo");
    QVERIFY(model && types);
    QCOMPARE(model->nameFilters(), QStringList({"*.hex"}));

    QTest::keyClick(types, Qt::Key_Down); // the operator picks the second type
    QCOMPARE(dialog->selectedNameFilter(), QString("All files (*.*)"));
    QCOMPARE(model->nameFilters(), QStringList({"*"}));

    QTest::keyClick(types, Qt::Key_Up);
    QCOMPARE(model->nameFilters(), QStringList({"*.hex"}));
    dialog->reject();
}

void MainFormTest::Browse(const std::function<void(QFileDialog*)>& operate)
{
    bool operated = false;
    QTimer::singleShot(0, form_.get(), [&] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        QVERIFY(dialog);
        operated = true;
        operate(dialog);
    });
    QTest::mouseClick(Control<QToolButton>("SpeedButton1"), Qt::LeftButton);
    QVERIFY(operated);
}

void MainFormTest::browseSetsFieldOnlyWhenConfirmed_data()
{
    QTest::addColumn<QString>("before");
    QTest::addColumn<QString>("typed");  // relative to the scratch folder; empty: cancel
    QTest::addColumn<QString>("after");  // ditto; empty: `before`

    QTest::newRow("placeholder replaced") << NoFileText << "blink.hex" << "blink.hex";
    QTest::newRow("earlier name replaced") << "/elsewhere/old.hex" << "blink.hex" << "blink.hex";
    QTest::newRow("default suffix added") << NoFileText << "blink" << "blink.hex";
    QTest::newRow("other suffix kept") << NoFileText << "notes.txt" << "notes.txt";
    QTest::newRow("cancel keeps placeholder") << NoFileText << "" << "";
    QTest::newRow("cancel keeps typed name") << "typed by hand" << "" << "";
}

void MainFormTest::browseSetsFieldOnlyWhenConfirmed()
{
    QFETCH(QString, before);
    QFETCH(QString, typed);
    QFETCH(QString, after);
    QTemporaryDir scratch;
    QVERIFY(scratch.isValid());
    for (const char* name : {"blink.hex", "notes.txt"}) {
        QFile file(scratch.filePath(name));
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    form_->show();
    QVERIFY(QTest::qWaitForWindowExposed(form_.get()));
    auto* field = Control<QLineEdit>("EdtFile");
    field->setText(before);

    Browse([&](QFileDialog* dialog) {
        if (typed.isEmpty()) {
            QTest::keyClick(dialog, Qt::Key_Escape);
            return;
        }
        dialog->setDirectory(scratch.path());
        auto* name = dialog->findChild<QLineEdit*>("fileNameEdit");
        QVERIFY(name);
        name->setText(typed);
        QTest::keyClick(name, Qt::Key_Return);
    });

    QCOMPARE(field->text(), after.isEmpty() ? before : scratch.filePath(after));
    QVERIFY(!Control<QFileDialog>("OpenDialog")->isVisible());
}

// The folder button's dialog opens in the folder of the file the field
// names, quoted or not; with no such folder, where it was.
void MainFormTest::browseStartsInTheFolderOfTheFieldsFile_data()
{
    QTest::addColumn<QString>("field"); // {dir}: a scratch folder
    QTest::addColumn<bool>("inScratch");
    QTest::newRow("a file's path") << "{dir}/blink.hex" << true;
    QTest::newRow("a path in quotes") << "\"{dir}/blink.hex\"" << true;
    QTest::newRow("a file not yet there") << "{dir}/new.hex" << true;
    QTest::newRow("a folder not there") << "{dir}/gone/blink.hex" << false;
    QTest::newRow("placeholder") << NoFileText << false;
}

void MainFormTest::browseStartsInTheFolderOfTheFieldsFile()
{
    QFETCH(QString, field);
    QFETCH(bool, inScratch);
    QTemporaryDir scratch;
    QVERIFY(scratch.isValid());
    QFile(scratch.filePath("blink.hex")).open(QIODevice::WriteOnly);
    form_->show();
    QVERIFY(QTest::qWaitForWindowExposed(form_.get()));
    auto* dialog = Control<QFileDialog>("OpenDialog");
    const QString before = QDir::cleanPath(QDir::homePath());
    dialog->setDirectory(before);
    Control<QLineEdit>("EdtFile")->setText(field.replace("{dir}", scratch.path()));

    QString shown;
    Browse([&](QFileDialog* open) {
        shown = QDir::cleanPath(open->directory().absolutePath());
        QTest::keyClick(open, Qt::Key_Escape);
    });

    QCOMPARE(shown, inScratch ? QDir::cleanPath(scratch.path()) : before);
}

TARNWICK_WINDOW_TEST_MAIN(MainFormTest)
#include "main_form_test.moc"
