// The Load button end to end: the real window, a simulated board that the
// test keeps, an operator that answers the boxes and moves JP2, and a clock
// that makes every wait empty.

#include "hex_decode.h"
#include "hex_record_text.h"
#include "load_harness.h"
#include "main_form.h"
#include "platform/console_device.h"
#include "platform/manual_time.h"
#include "platform/time_source.h"
#include "port_opener.h"
#include "scripted_operator.h"
#include "sim/simulated_board.h"
#include "sim/simulated_chips.h"
#include "status_reporter.h"
#include "window_test_main.h"

#include <QComboBox>
#include <QApplication>
#include <QDir>
#include <QHelpEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolTip>

#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <new>
#include <stdexcept>
#include <utility>
#include <vector>

namespace {

const QString kVerified = "Verify ok, programming successfull!";
const QString kNoFileBox = "W:Please specify a file first!";
const QString kRun = "P:" + ScriptedOperator::kRunPrompt;
const QString kProg = "P:" + ScriptedOperator::kProgPrompt;
const QString kReload = "P:" + ScriptedOperator::kReloadPrompt;
const QString kNoAnswerBox = "W:Communication failure";
// What the status line says once a Load that changed the chip ended
// without writing it.
const QString kCancelledErased = "Cancelled: the chip is erased, nothing written";
const QString kNoAnswerErased = "Communication failure: the chip may be erased, nothing written";
const QString kCloseQuestion =
    "P:A Load is running. Stop it and close Tarnwick? The chip may be left erased or partly written.";

// The ways a Load can end early.
enum class Ending {
    Placeholder,
    CancelRun,
    CancelProg,
    CancelReload,
    PortRefused,
    PortBusy,
    PortDeviceMissing,
    DeadChip,
    JumperLeftInRun,
    FileError,
    BadRecord,
};

// Programming Enable, the three signature reads twice and Chip Erase: what
// the chip receives before the reload prompt.
constexpr int kEnableAndErase = 8;
// The board's chip, as the status line's tooltip names it once found.
const QString kChipTip = "AT90S2313 (1E 91 01), 1024 words, byte-wise";
constexpr int kDontCount = -1;

bool IsReadInstruction(const SimulatedBoard::Instruction& instruction)
{
    return instruction.bytes[0] == 0x20 || instruction.bytes[0] == 0x28;
}

// What a port operation throws in the error-edge tests.
enum class Thrown { BadAlloc, RuntimeError, NotAnException };

// The board's port, but the line operation numbered `failAt` (from 0)
// throws, as when memory runs out deep inside a Load.
class ThrowingPort final : public platform::SerialPort {
public:
    ThrowingPort(std::unique_ptr<platform::SerialPort> inner, int failAt, Thrown thrown)
        : inner_(std::move(inner)), failAt_(failAt), thrown_(thrown)
    {
    }
    bool SetRts(bool asserted) override
    {
        Count();
        return inner_->SetRts(asserted);
    }
    bool SetDtr(bool asserted) override
    {
        Count();
        return inner_->SetDtr(asserted);
    }
    bool ReadCts(bool& asserted) override
    {
        Count();
        return inner_->ReadCts(asserted);
    }

private:
    void Count()
    {
        if (operations_++ != failAt_) return;
        switch (thrown_) {
        case Thrown::BadAlloc: throw std::bad_alloc();
        case Thrown::RuntimeError: throw std::runtime_error("cannot create the timer thread");
        case Thrown::NotAnException: throw 42;
        }
    }

    std::unique_ptr<platform::SerialPort> inner_;
    int operations_ = 0;
    const int failAt_;
    const Thrown thrown_;
};

// The harness's clock, with a look at every sleep on its way through.
class SleepWatch final : public platform::TimeSource {
public:
    SleepWatch(platform::TimeSource& clock, std::function<void(std::uint32_t ms)> onSleep)
        : clock_(clock), onSleep_(std::move(onSleep))
    {
        platform::SetTimeSource(this);
    }
    ~SleepWatch() override { platform::SetTimeSource(&clock_); }
    SleepWatch(const SleepWatch&) = delete;
    SleepWatch& operator=(const SleepWatch&) = delete;

    std::uint32_t TickCount() override { return clock_.TickCount(); }
    void SleepMs(std::uint32_t ms) override
    {
        onSleep_(ms);
        clock_.SleepMs(ms);
    }
    std::uint64_t MonotonicNs() override { return clock_.MonotonicNs(); }

private:
    platform::TimeSource& clock_;
    std::function<void(std::uint32_t)> onSleep_;
};

// The calibration's head start for its timer thread, slept by the caller.
constexpr std::uint32_t kCalibrationHeadStartMs = 50;

} // namespace

Q_DECLARE_METATYPE(Ending)
Q_DECLARE_METATYPE(Thrown)

class LoadSequenceTest : public QObject, LoadHarness {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void wholeLoadProgramsTheFile_data();
    void wholeLoadProgramsTheFile();
    void everyEndLeavesNoPortOpen_data();
    void everyEndLeavesNoPortOpen();
    void afterAVerifiedLoad_data();
    void afterAVerifiedLoad();
    void controlsAreGreyedAndInputDuringALoadIsDropped();
    void closingDuringALoadAsksFirst_data();
    void closingDuringALoadAsksFirst();
    void errorInsideLoadClosesPortAndKeepsWindow_data();
    void errorInsideLoadClosesPortAndKeepsWindow();
    void everyLoadCalibratesBeforeItSpeaksToTheChip();
    void emptyFileIsRefusedAndTheBarStays();
    void loadOnTheRealClockKeepsThePauseAfterEveryFlashByte();
    void whyNotShowsTheDevicePathAsWritten_data();
    void whyNotShowsTheDevicePathAsWritten();
    void theSystemConsoleIsNeverOpened();
    void aCableThatDrivesResetLoadsWithoutABox();
    void aCableOfTheOtherPolarityStopsBeforeTheErase();
    void enterInTheFileFieldLoadsWhileLoadTakesClicks();
    void aLongLoadSaysHowLongBeforeItStartsAndWhileItRuns();

private:
    QString Expand(QString text) const;
    void Load();
    void ExpectSecondLoadWorks();

    QTemporaryDir files_;
    QString fixtures_;
};

void LoadSequenceTest::initTestCase()
{
    KeepAwayFromSerialPorts();
    fixtures_ = QStringLiteral(TARNWICK_FIXTURES_DIR);
    QVERIFY(files_.isValid());
    const QDir dir(files_.path());
    QVERIFY(dir.mkdir("folder.hex"));
    QCOMPARE(::mkfifo(QFile::encodeName(dir.filePath("pipe.hex")).constData(), 0600), 0);
    QFile bad(dir.filePath("bad.hex"));
    QVERIFY(bad.open(QIODevice::WriteOnly));
    // The second record's checksum is one too small.
    bad.write(":100000000AC00FC00EC00DC00CC00BC00AC009C092\r\n"
              ":1000100008C007C006C011241FBECFEDCDBF02D05E\r\n"
              ":00000001FF\r\n");
    QFile noData(dir.filePath("nodata.hex"));
    QVERIFY(noData.open(QIODevice::WriteOnly));
    noData.write(":00000001FF\r\n"); // the end record alone
}

void LoadSequenceTest::init() { SetUpWindow(); }

void LoadSequenceTest::cleanup() { TearDownWindow(); }

// Data rows name files relative to {dir} (the test's scratch folder) and
// {fixtures}.
QString LoadSequenceTest::Expand(QString text) const
{
    return text.replace("{dir}", files_.path()).replace("{fixtures}", fixtures_);
}

void LoadSequenceTest::Load() { QTest::mouseClick(Control<QPushButton>("BtnLoad"), Qt::LeftButton); }

void LoadSequenceTest::ExpectSecondLoadWorks()
{
    board_->SetDead(false);
    board_->SetJumper(SimulatedBoard::Jumper::Run);
    UseBoardAsCom1();
    operator_.reset(); // its successor takes over the boxes
    operator_ = std::make_unique<ScriptedOperator>(*board_);
    Control<QComboBox>("cbPort")->setCurrentIndex(0);
    Control<QLineEdit>("EdtFile")->setText(fixtures_ + "/blink.hex");
    Load();
    QCOMPARE(operator_->boxes, QStringList({kRun, kProg, kReload}));
    QCOMPARE(Control<QStatusBar>("StatusBar")->currentMessage(), kVerified);
    QCOMPARE(StatusToolTipAsShown(), kChipTip);
    ExpectFileProgrammed(fixtures_ + "/blink.hex");
    QVERIFY(!board_->IsConnected());
    QVERIFY(!form_->PortIsOpen());
}

void LoadSequenceTest::wholeLoadProgramsTheFile_data()
{
    QTest::addColumn<QString>("file");
    QTest::newRow("small program") << "blink.hex";
    QTest::newRow("flash nearly full, every byte value") << "table.hex";
    QTest::newRow("odd number of bytes") << "odddata.hex";
    QTest::newRow("CR line ends") << "variants/blink.cr.hex";
    QTest::newRow("odd record addresses") << "variants/table.oddaddr.hex";
    QTest::newRow("extended linear address record") << "variants/odddata.type04.hex";
}

void LoadSequenceTest::wholeLoadProgramsTheFile()
{
    QFETCH(QString, file);
    // Cleared bits everywhere: only a real erase before the writes gives
    // the file's bytes back.
    std::fill(board_->MutableFlash().begin(), board_->MutableFlash().end(), 0x00);
    Control<QLineEdit>("EdtFile")->setText(fixtures_ + "/" + file);

    Load();

    QCOMPARE(operator_->boxes, QStringList({kRun, kProg, kReload}));
    QCOMPARE(operator_->connectedDuringBox, QList<bool>({false, true, true}));
    QCOMPARE(Control<QStatusBar>("StatusBar")->currentMessage(), kVerified);
    ExpectFileProgrammed(fixtures_ + "/" + file);
    QVERIFY(std::any_of(board_->Instructions().begin(), board_->Instructions().end(), IsReadInstruction));
    QCOMPARE(form_->DelayLoop().Calibrated, 1);
    QVERIFY(!board_->IsConnected());
    QVERIFY(!form_->PortIsOpen());
}

void LoadSequenceTest::everyEndLeavesNoPortOpen_data()
{
    QTest::addColumn<Ending>("ending");
    QTest::addColumn<QString>("field");
    QTest::addColumn<QStringList>("boxes");
    QTest::addColumn<QString>("status");
    QTest::addColumn<int>("instructions");

    const QString blink = "{fixtures}/blink.hex";
    QTest::newRow("placeholder") << Ending::Placeholder << NoFileText << QStringList{kNoFileBox} << "" << 0;
    QTest::newRow("cancel on RUN prompt") << Ending::CancelRun << blink << QStringList{kRun} << "" << 0;
    QTest::newRow("cancel on PROG prompt") << Ending::CancelProg << blink << QStringList{kRun, kProg} << "" << 0;
    QTest::newRow("cancel on reload prompt")
        << Ending::CancelReload << blink << QStringList{kRun, kProg, kReload} << kCancelledErased << kEnableAndErase;
    // Why the port would not open follows on the status line.
    QTest::newRow("port refused") << Ending::PortRefused << blink << QStringList{kRun}
                                  << "Unable to open COM3: no test board here" << 0;
    QTest::newRow("port held by another program")
        << Ending::PortBusy << blink << QStringList{kRun} << "Unable to open COM1: the test board is in use" << 0;
    QTest::newRow("port's device missing") << Ending::PortDeviceMissing << blink << QStringList{kRun}
                                           << "Unable to open COM3: {dir}/no-such-tty: no such device" << 0;
    // The erase went out whether or not the chip answered.
    QTest::newRow("dead chip") << Ending::DeadChip << blink << QStringList{kRun, kProg, kNoAnswerBox}
                               << kNoAnswerErased << kDontCount;
    QTest::newRow("JP2 left in RUN") << Ending::JumperLeftInRun << blink << QStringList{kRun, kProg, kNoAnswerBox}
                                     << kNoAnswerErased << kDontCount;

    // The file is read and checked before the first prompt: nothing is
    // asked, no port opened, nothing sent.
    const auto fileError = [&](const char* name, const QString& field, const QString& reason) {
        QTest::newRow(name) << Ending::FileError << field << QStringList{"W:Error opening file " + field}
                            << "Error opening file " + field + ": nothing was sent to the chip (" + reason + ")" << 0;
    };
    fileError("missing file", "{dir}/missing.hex", "no such file");
    fileError("folder", "{dir}/folder.hex", "a folder, not a file");
    fileError("FIFO", "{dir}/pipe.hex", "not a regular file");
    fileError("empty field", "", "no such file");
    fileError("placeholder and a blank", NoFileText + " ", "no such file");

    QTest::newRow("bad record") << Ending::BadRecord << "{dir}/bad.hex" << QStringList{} << "Line 2: Checksum error"
                                << 0;
}

void LoadSequenceTest::everyEndLeavesNoPortOpen()
{
    QFETCH(Ending, ending);
    QFETCH(QString, field);
    QFETCH(QStringList, boxes);
    QFETCH(QString, status);
    QFETCH(int, instructions);
    for (QString& box : boxes) box = Expand(box);
    status = Expand(status);

    std::unique_ptr<platform::SerialPort> heldElsewhere;
    switch (ending) {
    case Ending::CancelRun: operator_->cancelAt = ScriptedOperator::kRunPrompt; break;
    case Ending::CancelProg: operator_->cancelAt = ScriptedOperator::kProgPrompt; break;
    case Ending::CancelReload: operator_->cancelAt = ScriptedOperator::kReloadPrompt; break;
    case Ending::PortRefused: Control<QComboBox>("cbPort")->setCurrentIndex(2); break;
    case Ending::PortBusy: heldElsewhere = board_->Connect(); break;
    case Ending::PortDeviceMissing:
        SetPortOpener({});
        qputenv("TARNWICK_COM3", QFile::encodeName(files_.filePath("no-such-tty")));
        Control<QComboBox>("cbPort")->setCurrentIndex(2);
        break;
    case Ending::DeadChip: board_->SetDead(true); break;
    case Ending::JumperLeftInRun: operator_->forgetsProg = true; break;
    case Ending::BadRecord: // left alone, not even erased
        std::fill(board_->MutableFlash().begin(), board_->MutableFlash().end(), 0x00);
        break;
    default: break;
    }
    Control<QLineEdit>("EdtFile")->setText(Expand(field));

    Load();
    heldElsewhere.reset();

    QCOMPARE(operator_->boxes, boxes);
    // The port opens after the RUN prompt and closes only after a closing
    // warning has been answered; a box about the file comes before it
    // opens. (A held port is connected all along.)
    for (int i = 0; i < boxes.size() && ending != Ending::PortBusy; ++i) {
        const bool portOpenExpected = boxes[i] == kProg || boxes[i] == kReload || boxes[i] == kNoAnswerBox;
        QCOMPARE(operator_->connectedDuringBox[i], portOpenExpected);
    }
    QCOMPARE(Control<QStatusBar>("StatusBar")->currentMessage(), status);
    // Why the port would not open stands beside the status line's text, or
    // the chip, once it answered.
    QString toolTip;
    if (ending == Ending::PortRefused) toolTip = "no test board here";
    if (ending == Ending::PortBusy) toolTip = "the test board is in use";
    if (ending == Ending::PortDeviceMissing) toolTip = files_.filePath("no-such-tty") + ": no such device";
    if (instructions == kEnableAndErase) toolTip = kChipTip;
    QCOMPARE(StatusToolTipAsShown(), toolTip);
    if (instructions != kDontCount) QCOMPARE(int(board_->Instructions().size()), instructions);
    if (ending == Ending::Placeholder || ending == Ending::CancelRun || ending == Ending::FileError
        || ending == Ending::BadRecord)
        QCOMPARE(opens_, 0);
    if (ending == Ending::BadRecord)
        QVERIFY(std::all_of(board_->Flash().begin(), board_->Flash().end(), [](auto b) { return b == 0x00; }));
    QVERIFY(!board_->IsConnected());
    QVERIFY(!form_->PortIsOpen());

    ExpectSecondLoadWorks();
}

// After a verified Load (the bar at 100), a second one that changes
// nothing keeps the status line and the bar as they were; one that erased
// the chip and wrote nothing says so, the bar at 0. A file that cannot be
// written is refused before the first prompt: the chip keeps the first
// file, no port is opened, and the status line says why, never "Verify
// ok". A path in quotes, as Explorer's "Copy as path" gives it, is the
// path without them.
void LoadSequenceTest::afterAVerifiedLoad_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("cancelAt"); // the prompt answered with Cancel; empty: none
    QTest::addColumn<QStringList>("boxes");
    QTest::addColumn<QString>("status");   // empty: the verdict of the first Load stands
    QTest::addColumn<int>("bar");          // -1: where the first Load left it
    QTest::addColumn<QString>("holds");    // the file the chip holds then; empty: erased
    QTest::addColumn<bool>("portOpened");

    const QString blink = "{fixtures}/blink.hex";
    QTest::newRow("Cancel at box 1") << blink << ScriptedOperator::kRunPrompt << QStringList{kRun} << "" << -1
                                     << "blink.hex" << false;
    QTest::newRow("Cancel at box 2") << blink << ScriptedOperator::kProgPrompt << QStringList{kRun, kProg} << ""
                                     << -1 << "blink.hex" << true;
    QTest::newRow("Cancel at box 3") << blink << ScriptedOperator::kReloadPrompt
                                     << QStringList{kRun, kProg, kReload} << kCancelledErased << 0 << "" << true;
    QTest::newRow("missing file") << "{dir}/missing.hex" << "" << QStringList{"W:Error opening file {dir}/missing.hex"}
                                  << "Error opening file {dir}/missing.hex: nothing was sent to the chip (no such file)"
                                  << -1 << "blink.hex" << false;
    QTest::newRow("no data") << "{dir}/nodata.hex" << "" << QStringList{}
                             << "The file holds no data, nothing to write: nothing was sent to the chip" << -1
                             << "blink.hex" << false;
    QTest::newRow("bad checksum") << "{dir}/bad.hex" << "" << QStringList{} << "Line 2: Checksum error" << -1
                                  << "blink.hex" << false;
    QTest::newRow("quoted path") << "\"{fixtures}/odddata.hex\"" << "" << QStringList{kRun, kProg, kReload}
                                 << kVerified << 100 << "odddata.hex" << true;
}

void LoadSequenceTest::afterAVerifiedLoad()
{
    QFETCH(QString, field);
    QFETCH(QString, cancelAt);
    QFETCH(QStringList, boxes);
    QFETCH(QString, status);
    QFETCH(int, bar);
    QFETCH(QString, holds);
    QFETCH(bool, portOpened);
    for (QString& box : boxes) box = Expand(box);

    Control<QLineEdit>("EdtFile")->setText(fixtures_ + "/blink.hex");
    Load();
    QCOMPARE(Control<QStatusBar>("StatusBar")->currentMessage(), kVerified);
    QCOMPARE(Control<QProgressBar>("ProgressBar")->value(), 100);
    ExpectFileProgrammed(fixtures_ + "/blink.hex");

    board_->SetJumper(SimulatedBoard::Jumper::Run);
    operator_->boxes.clear();
    operator_->cancelAt = cancelAt;
    opens_ = 0;
    Control<QLineEdit>("EdtFile")->setText(Expand(field));
    Load();

    QCOMPARE(operator_->boxes, boxes);
    QCOMPARE(Control<QStatusBar>("StatusBar")->currentMessage(), status.isEmpty() ? kVerified : Expand(status));
    QCOMPARE(Control<QProgressBar>("ProgressBar")->value(), bar < 0 ? 100 : bar);
    if (holds.isEmpty())
        QVERIFY(std::all_of(board_->Flash().begin(), board_->Flash().end(), [](auto b) { return b == 0xFF; }));
    else
        ExpectFileProgrammed(fixtures_ + "/" + holds);
    QCOMPARE(opens_ > 0, portOpened);
    QVERIFY(!board_->IsConnected());
}

// While a Load runs, Load, Quit, the port list, the file field and the
// folder button are greyed; a click that reaches them meanwhile (handled
// while the window repaints, or waiting until the Load is over) is dropped:
// no second Load, no close. Afterwards they take input again.
void LoadSequenceTest::controlsAreGreyedAndInputDuringALoadIsDropped()
{
    const QStringList idleOnly = {"cbPort", "EdtFile", "SpeedButton1", "BtnLoad", "BitBtn2"};
    Control<QLineEdit>("EdtFile")->setText(fixtures_ + "/blink.hex");
    QStringList enabledDuringBoxes;
    bool loadPictureGreyed = false;
    const auto click = [](QWidget* button) {
        const QPointF at = QPointF(button->rect().center());
        for (const QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease})
            QCoreApplication::postEvent(button, new QMouseEvent(type, at, button->mapToGlobal(at), Qt::LeftButton,
                                                                type == QEvent::MouseButtonPress ? Qt::LeftButton
                                                                                                 : Qt::NoButton,
                                                                Qt::NoModifier));
    };
    operator_->duringBox = [&](const QString& text) {
        for (const QString& name : idleOnly)
            if (Control<QWidget>(qPrintable(name))->isEnabled()) enabledDuringBoxes << name;
        if (text == ScriptedOperator::kRunPrompt) {
            auto* load = Control<QPushButton>("BtnLoad");
            loadPictureGreyed = load->icon().pixmap(load->iconSize(), QIcon::Disabled).toImage()
                                != load->icon().pixmap(load->iconSize(), QIcon::Normal).toImage();
            QTest::mouseClick(load, Qt::LeftButton); // at once, on the greyed button
            click(load);                             // queued
            click(Control<QPushButton>("BitBtn2"));
        }
        // Delivered while the passes repaint the status line.
        if (text == ScriptedOperator::kReloadPrompt)
            QTimer::singleShot(0, form_.get(), [&] {
                click(Control<QPushButton>("BtnLoad"));
                click(Control<QPushButton>("BitBtn2"));
            });
    };

    Load();
    QCoreApplication::processEvents();

    QCOMPARE(enabledDuringBoxes, QStringList());
    QVERIFY(loadPictureGreyed);
    QCOMPARE(operator_->boxes, QStringList({kRun, kProg, kReload}));
    QCOMPARE(Control<QStatusBar>("StatusBar")->currentMessage(), kVerified);
    QVERIFY(form_->isVisible());
    for (const QString& name : idleOnly) QVERIFY2(Control<QWidget>(qPrintable(name))->isEnabled(), qPrintable(name));
    QCOMPARE(QApplication::focusWidget(), Control<QPushButton>("BtnLoad"));
}

void LoadSequenceTest::closingDuringALoadAsksFirst_data()
{
    QTest::addColumn<QString>("closedAt"); // the prompt after which the request comes
    QTest::addColumn<bool>("stop");
    QTest::addColumn<QStringList>("boxes");
    QTest::addColumn<QString>("status");
    QTest::newRow("passes, Cancel goes on with the Load")
        << ScriptedOperator::kReloadPrompt << false << QStringList{kRun, kProg, kReload, kCloseQuestion} << kVerified;
    QTest::newRow("passes, OK stops the Load and closes the window")
        << ScriptedOperator::kReloadPrompt << true << QStringList{kRun, kProg, kReload, kCloseQuestion}
        << "Stopped: the chip is erased and partly written";
    // The window repaints after the port opened: OK there asks nothing more.
    QTest::newRow("port just opened, OK closes without another prompt")
        << ScriptedOperator::kRunPrompt << true << QStringList{kRun, kCloseQuestion} << "";
}

void LoadSequenceTest::closingDuringALoadAsksFirst()
{
    QFETCH(QString, closedAt);
    QFETCH(bool, stop);
    QFETCH(QStringList, boxes);
    QFETCH(QString, status);
    Control<QLineEdit>("EdtFile")->setText(fixtures_ + "/blink.hex");
    if (!stop) operator_->cancelAt = kCloseQuestion.mid(2);
    bool requestDelivered = false;
    bool connectedAtQuestion = false;
    operator_->duringBox = [&](const QString& text) {
        if (text == kCloseQuestion.mid(2)) connectedAtQuestion = board_->IsConnected();
        // Delivered by the next event processing of the Load: the pump
        // after the port opened, or a status or progress update.
        if (text == closedAt)
            QTimer::singleShot(0, form_.get(), [&] {
                requestDelivered = true;
                QVERIFY(!form_->close());
            });
    };

    Load();

    QVERIFY(requestDelivered);
    QCOMPARE(operator_->boxes, boxes);
    QVERIFY(connectedAtQuestion);
    QVERIFY(!board_->IsConnected());
    QVERIFY(!form_->PortIsOpen());
    QCOMPARE(Control<QStatusBar>("StatusBar")->currentMessage(), status);
    if (stop) {
        QVERIFY(!form_->isVisible());
        QVERIFY(std::none_of(board_->Instructions().begin(), board_->Instructions().end(), IsReadInstruction));
    } else {
        QVERIFY(form_->isVisible());
        ExpectFileProgrammed(fixtures_ + "/blink.hex");
        QVERIFY(form_->close()); // no Load: closed without a question
        QCOMPARE(operator_->boxes.size(), 4);
    }
}

void LoadSequenceTest::errorInsideLoadClosesPortAndKeepsWindow_data()
{
    QTest::addColumn<Thrown>("thrown");
    QTest::addColumn<int>("failAt");
    QTest::addColumn<QStringList>("boxes");

    // A byte is 25 line operations and 8 CTS reads. Programming Enable, the
    // three signature reads twice and Chip Erase make 32 bytes, the
    // programming pass's Programming Enable 4 more: the 39th byte is inside
    // the first word written.
    constexpr int kMidFirstWrite = 38 * 33 + 10;
    QTest::newRow("out of memory in the first exchange")
        << Thrown::BadAlloc << 0 << QStringList{kRun, kProg, "W:std::bad_alloc"};
    QTest::newRow("error while writing")
        << Thrown::RuntimeError << kMidFirstWrite << QStringList{kRun, kProg, kReload, "W:cannot create the timer thread"};
    QTest::newRow("a throw of no exception class")
        << Thrown::NotAnException << 0 << QStringList{kRun, kProg, "W:The Load ended with an unknown error."};
}

void LoadSequenceTest::errorInsideLoadClosesPortAndKeepsWindow()
{
    QFETCH(Thrown, thrown);
    QFETCH(int, failAt);
    QFETCH(QStringList, boxes);
    SetPortOpener([&](const std::string&, std::string*) -> std::unique_ptr<platform::SerialPort> {
        auto port = board_->Connect();
        if (!port) return nullptr;
        return std::make_unique<ThrowingPort>(std::move(port), failAt, thrown);
    });
    Control<QLineEdit>("EdtFile")->setText(fixtures_ + "/blink.hex");
    bool connectedAtWarning = true;
    operator_->duringBox = [&](const QString& text) {
        if (text == boxes.last().mid(2)) connectedAtWarning = board_->IsConnected();
    };

    Load();

    QCOMPARE(operator_->boxes, boxes);
    QVERIFY2(!connectedAtWarning, "the port is closed before the warning shows");
    QVERIFY(!board_->IsConnected());
    QVERIFY(!form_->PortIsOpen());
    QVERIFY(form_->isVisible());
    QVERIFY(Control<QPushButton>("BtnLoad")->isEnabled());
    ExpectSecondLoadWorks();
}

void LoadSequenceTest::everyLoadCalibratesBeforeItSpeaksToTheChip()
{
    // How many instructions the board had received at each calibration
    // (the main thread's sleep of the head start marks one).
    std::vector<std::size_t> instructionsAtCalibration;
    const SleepWatch watch(*time_, [&](std::uint32_t ms) {
        if (ms == kCalibrationHeadStartMs) instructionsAtCalibration.push_back(board_->Instructions().size());
    });
    Control<QLineEdit>("EdtFile")->setText(fixtures_ + "/blink.hex");

    for (int load = 1; load <= 3; ++load) {
        const QByteArray which = "Load " + QByteArray::number(load);
        instructionsAtCalibration.clear();
        const std::size_t before = board_->Instructions().size();
        board_->SetJumper(SimulatedBoard::Jumper::Run);

        Load();

        QCOMPARE(Control<QStatusBar>("StatusBar")->currentMessage(), kVerified);
        QVERIFY2(!instructionsAtCalibration.empty(), which.constData());
        for (const std::size_t sent : instructionsAtCalibration) QCOMPARE(sent, before);
    }
}

void LoadSequenceTest::emptyFileIsRefusedAndTheBarStays()
{
    Control<QLineEdit>("EdtFile")->setText(fixtures_ + "/blink.hex");
    Load();
    QCOMPARE(Control<QProgressBar>("ProgressBar")->value(), 100);

    // An empty file holds no data: it would erase the chip for nothing.
    QFile empty(files_.filePath("empty.hex"));
    QVERIFY(empty.open(QIODevice::WriteOnly));
    empty.close();
    Control<QLineEdit>("EdtFile")->setText(empty.fileName());
    board_->SetJumper(SimulatedBoard::Jumper::Run);
    opens_ = 0;
    Load();

    QCOMPARE(operator_->boxes.size(), 3); // the first Load's
    QCOMPARE(Control<QStatusBar>("StatusBar")->currentMessage(),
             QString("The file holds no data, nothing to write: nothing was sent to the chip"));
    QCOMPARE(Control<QProgressBar>("ProgressBar")->value(), 100);
    QCOMPARE(opens_, 0);
    ExpectFileProgrammed(fixtures_ + "/blink.hex");
}

// Every other Load test runs on a clock that only moves when told, where
// the board cannot tell a pause from none. Here the waits are real, and
// the board measures each instruction's distance from the flash write
// before it: a few words, so that it takes about a second.
void LoadSequenceTest::loadOnTheRealClockKeepsThePauseAfterEveryFlashByte()
{
    platform::SetTimeSource(nullptr);
    QFile file(files_.filePath("four-words.hex"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(QByteArray::fromStdString(hextest::Record(0x00, 0x0000, {0x0A, 0xC0, 0x5A, 0xA5, 0x00, 0x00, 0xFF, 0x12})
                                         + "\n" + hextest::Record(0x01, 0x0000, {}) + "\n"));
    file.close();
    Control<QLineEdit>("EdtFile")->setText(file.fileName());

    Load();

    QCOMPARE(Control<QStatusBar>("StatusBar")->currentMessage(), kVerified);
    ExpectFileProgrammed(file.fileName());
    const auto writes = std::count_if(board_->Instructions().begin(), board_->Instructions().end(),
                                      [](const auto& i) { return i.bytes[0] == 0x40 || i.bytes[0] == 0x48; });
    QCOMPARE(writes, 8);
    for (const SimulatedBoard::Violation& violation : board_->Violations())
        qWarning("instruction %zu came %.3f ms after a flash write", violation.instruction,
                 violation.sinceWriteNs / 1e6);
    QVERIFY(board_->Violations().empty());
}

void LoadSequenceTest::whyNotShowsTheDevicePathAsWritten_data()
{
    QTest::addColumn<QString>("device");
    QTest::newRow("tags") << "<b>x</b>";
    QTest::newRow("an entity") << "a&amp;b";
    QTest::newRow("a line break tag and spaces") << "tty <br>  USB0";
    QTest::newRow("plain") << "ttyUSB0";
}

// The status line after "Unable to open", and its tooltip, name the device
// as it was set, even where the path looks like HTML; the operator must see
// the name to fix it.
void LoadSequenceTest::whyNotShowsTheDevicePathAsWritten()
{
    QFETCH(QString, device);
    const QString path = files_.filePath(device); // no such file
    SetPortOpener({});
    qputenv("TARNWICK_COM3", QFile::encodeName(path));
    Control<QComboBox>("cbPort")->setCurrentIndex(2);
    Control<QLineEdit>("EdtFile")->setText(fixtures_ + "/blink.hex");

    Load();

    const QString expected = path + ": no such device";
    QCOMPARE(Control<QStatusBar>("StatusBar")->currentMessage(), "Unable to open COM3: " + expected);
    QCOMPARE(StatusToolTipAsShown(), expected);

    // Resting the mouse on the status line shows that text in Qt's own
    // tooltip label.
    QStatusBar* statusBar = Control<QStatusBar>("StatusBar");
    QHelpEvent rest(QEvent::ToolTip, QPoint(5, 5), statusBar->mapToGlobal(QPoint(5, 5)));
    QApplication::sendEvent(statusBar, &rest);
    QLabel* shown = nullptr;
    for (QWidget* window : QApplication::topLevelWidgets())
        if (window->objectName() == "qtooltip_label" && window->isVisible()) shown = qobject_cast<QLabel*>(window);
    QVERIFY(shown);
    QCOMPARE(shown->textFormat(), Qt::AutoText);
    QCOMPARE(AsShown(shown->text()), expected);
    QToolTip::hideText();
}

// A port that stands for the system's console is refused before it is
// opened, and the tooltip says so. The console here is one of the test's
// own: a device folder and a console list in its scratch folder.
void LoadSequenceTest::theSystemConsoleIsNeverOpened()
{
    const QDir dir(files_.path());
    QVERIFY(dir.mkpath("dev"));
    const QString device = dir.filePath("dev/ttyS2");
    QFile(device).open(QIODevice::WriteOnly);
    QFile list(dir.filePath("console-active"));
    QVERIFY(list.open(QIODevice::WriteOnly));
    list.write("tty0 ttyS2\n");
    list.close();
    platform::SetConsoleFiles({list.fileName().toStdString(), dir.filePath("dev").toStdString()});
    SetPortOpener({});
    qputenv("TARNWICK_COM3", QFile::encodeName(device));
    Control<QComboBox>("cbPort")->setCurrentIndex(2);
    Control<QLineEdit>("EdtFile")->setText(fixtures_ + "/blink.hex");

    Load();
    platform::SetConsoleFiles({});

    QCOMPARE(operator_->boxes, QStringList{kRun});
    const QString why = device + " is the system console (console=ttyS2)";
    QCOMPARE(Control<QStatusBar>("StatusBar")->currentMessage(), "Unable to open COM3: " + why);
    QCOMPARE(StatusToolTipAsShown(), why);
    QVERIFY(!form_->PortIsOpen());
}

// TARNWICK_RESET=txd: the board's RESET on TXD, every jumper move the
// program's own. Not one box, and the chip let run at the end.
void LoadSequenceTest::aCableThatDrivesResetLoadsWithoutABox()
{
    qputenv("TARNWICK_RESET", "txd");
    board_->SetResetWiring(SimulatedBoard::ResetWiring::TxdBreakLow);
    std::fill(board_->MutableFlash().begin(), board_->MutableFlash().end(), 0x00);
    Control<QLineEdit>("EdtFile")->setText(fixtures_ + "/table.hex");

    Load();
    qunsetenv("TARNWICK_RESET");

    QCOMPARE(operator_->boxes, QStringList());
    QCOMPARE(Control<QStatusBar>("StatusBar")->currentMessage(), kVerified);
    QCOMPARE(StatusToolTipAsShown(), kChipTip);
    ExpectFileProgrammed(fixtures_ + "/table.hex");
    QVERIFY(board_->ResetIsHigh());
    QVERIFY(board_->ResetEdges().size() >= 5); // low, a pulse, a pulse after the erase, high
    QVERIFY(!board_->IsConnected());
    QVERIFY(!form_->PortIsOpen());
}

// The chip never answers: one box naming the wiring assumed and what to
// try, and nothing erased.
void LoadSequenceTest::aCableOfTheOtherPolarityStopsBeforeTheErase()
{
    qputenv("TARNWICK_RESET", "!txd");
    board_->SetResetWiring(SimulatedBoard::ResetWiring::TxdBreakLow);
    std::fill(board_->MutableFlash().begin(), board_->MutableFlash().end(), 0x12);
    const std::vector<std::uint8_t> before = board_->Flash();
    Control<QLineEdit>("EdtFile")->setText(fixtures_ + "/blink.hex");

    Load();
    qunsetenv("TARNWICK_RESET");

    QCOMPARE(operator_->boxes.size(), 1);
    const QString box = operator_->boxes.front();
    QVERIFY2(box.startsWith("W:Communication failure: the chip did not answer with RESET on TXD"), qPrintable(box));
    QVERIFY2(box.contains("TARNWICK_RESET=txd") && box.contains("Nothing was erased."), qPrintable(box));
    QVERIFY(board_->Flash() == before);
    QVERIFY(board_->ResetIsHigh() == false); // inverted: let high is TXD in break, which this board reads as low
    QVERIFY(!board_->IsConnected());
}

// Enter in the file field starts the Load as the Load button would, and
// does nothing while the button takes no clicks.
void LoadSequenceTest::enterInTheFileFieldLoadsWhileLoadTakesClicks()
{
    QLineEdit* field = Control<QLineEdit>("EdtFile");
    field->setText(fixtures_ + "/blink.hex");
    field->setFocus();

    Control<QPushButton>("BtnLoad")->setEnabled(false);
    QTest::keyClick(field, Qt::Key_Return);
    QCOMPARE(operator_->boxes, QStringList());
    QCOMPARE(opens_, 0);

    Control<QPushButton>("BtnLoad")->setEnabled(true);
    QTest::keyClick(field, Qt::Key_Return);
    QCOMPARE(operator_->boxes, QStringList({kRun, kProg, kReload}));
    QCOMPARE(Control<QStatusBar>("StatusBar")->currentMessage(), kVerified);
    ExpectFileProgrammed(fixtures_ + "/blink.hex");
}

// An ATmega328P image of some 13 KiB takes minutes at the default hold:
// the status line says so before the first prompt, with the measured hold
// that shortens it, and says the time left while the passes run.
void LoadSequenceTest::aLongLoadSaysHowLongBeforeItStartsAndWhileItRuns()
{
    UseBoardOf(*FindSimulatedChip("mega328p"));
    QStringList written;
    connect(form_.get(), &TMainForm::StatusTextWritten, this, [&](const QString& text) { written << text; });
    QString atTheFirstPrompt;
    operator_->duringBox = [&](const QString& text) {
        if (text == ScriptedOperator::kRunPrompt) atTheFirstPrompt = Control<QStatusBar>("StatusBar")->currentMessage();
    };
    Control<QLineEdit>("EdtFile")->setText(fixtures_ + "/mega328p_image.hex");

    Load();

    QVERIFY2(atTheFirstPrompt.startsWith("This Load takes about ") && atTheFirstPrompt.contains(" min at 100"),
             qPrintable(atTheFirstPrompt));
    QVERIFY2(atTheFirstPrompt.endsWith("; the measured hold is faster"), qPrintable(atTheFirstPrompt));
    QStatusBar* statusBar = Control<QStatusBar>("StatusBar");
    QVERIFY2(statusBar->fontMetrics().horizontalAdvance(atTheFirstPrompt) < statusBar->width() - 8,
             "the note is cut off");
    const QRegularExpression writing("^Writing, please wait\\.\\.\\. about \\d+ (s|min) left$");
    const QRegularExpression verifying("^Verifying\\.\\.\\. about \\d+ (s|min) left$");
    QVERIFY2(written.filter(writing).size() > 1, qPrintable(written.join('|')));
    QVERIFY2(!written.filter(verifying).isEmpty(), qPrintable(written.join('|')));
    QCOMPARE(written.last(), kVerified);
    QCOMPARE(Control<QProgressBar>("ProgressBar")->value(), 100);
    ExpectFileProgrammed(fixtures_ + "/mega328p_image.hex");
}

TARNWICK_WINDOW_TEST_MAIN(LoadSequenceTest)
#include "load_sequence_test.moc"
