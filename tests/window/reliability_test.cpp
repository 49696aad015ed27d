// The Load under strain: a hundred in a row, a link that breaks in the middle
// of the programming pass, and a port that another process holds.

#include "hex_decode.h"
#include "load_harness.h"
#include "main_form.h"
#include "platform/linux_serial_port.h"
#include "platform/manual_time.h"
#include "port_opener.h"
#include "pty_pair.h"
#include "scripted_operator.h"
#include "sim/simulated_board.h"
#include "status_reporter.h"
#include "window_test_main.h"

#include <QComboBox>
#include <QFileInfo>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QStatusBar>
#include <QTemporaryDir>

#include <malloc.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <system_error>

namespace {

const QString kVerified = "Verify ok, programming successfull!";
const QString kRun = "P:" + ScriptedOperator::kRunPrompt;
const QString kProg = "P:" + ScriptedOperator::kProgPrompt;
const QString kReload = "P:" + ScriptedOperator::kReloadPrompt;

// Keeps every status text on its way to the window.
class StatusHistory final {
public:
    explicit StatusHistory(TMainForm* window)
        : connection_(QObject::connect(window, &TMainForm::StatusTextWritten,
                                       [this](const QString& text) { texts << text; }))
    {
    }
    ~StatusHistory() { QObject::disconnect(connection_); }
    StatusHistory(const StatusHistory&) = delete;
    StatusHistory& operator=(const StatusHistory&) = delete;

    QStringList texts;

private:
    QMetaObject::Connection connection_;
};

// What this process's descriptors are open on, by name, one entry a
// descriptor: the files and the terminals (a serial port, a pseudo-
// terminal), which a Load opens and must close. Left out are those with no
// name, the eventfds, pipes, sockets, epoll and inotify instances that the
// thread and event libraries open as threads start: how many there are at
// a moment depends on the cores the machine has, not on what a Load leaks.
QStringList OpenFilesAndTerminals()
{
    QStringList names;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        std::error_code error;
        const std::filesystem::path target = std::filesystem::read_symlink(entry.path(), error);
        // The listing's own descriptor is on /proc/<pid>/fd.
        if (!error && target.is_absolute() && target.native().rfind("/proc/", 0) != 0)
            names << QString::fromStdString(target.string());
    }
    names.sort();
    return names;
}

// Resident memory of the process after the allocator has handed back what
// it keeps free: glibc holds on to a freed image for reuse (in whichever
// arena served it), which is no leak but would read as one.
long ResidentBytes()
{
    ::malloc_trim(0);
    QFile statm("/proc/self/statm");
    if (!statm.open(QIODevice::ReadOnly)) return -1;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 1 ? fields[1].toLong() * ::sysconf(_SC_PAGESIZE) : -1;
}

bool UnderSanitizer()
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    return true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
    return true;
#endif
#endif
    return false;
}

enum class LinkFault { Unplugged, EchoStops };

} // namespace

Q_DECLARE_METATYPE(LinkFault)

class ReliabilityTest : public QObject, LoadHarness {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void hundredLoadsLeakNeitherMemoryNorDescriptors();
    void linkFaultDuringProgramming_data();
    void linkFaultDuringProgramming();
    void stuckBitIsFoundByTheVerification();
    void portHeldByAnotherProcess_data();
    void portHeldByAnotherProcess();
    void flowControlOfARealPortSurvivesALoad_data();
    void flowControlOfARealPortSurvivesALoad();

private:
    void Load(const QString& port, const QString& file);
    QString Status() const { return Control<QStatusBar>("StatusBar")->currentMessage(); }
    void ExpectBlinkLoads();

    QTemporaryDir files_;
    QString fixtures_;
    std::unique_ptr<StatusHistory> history_;
};

void ReliabilityTest::initTestCase()
{
    KeepAwayFromSerialPorts();
    fixtures_ = QStringLiteral(TARNWICK_FIXTURES_DIR);
    QVERIFY(files_.isValid());
}

void ReliabilityTest::init()
{
    SetUpWindow();
    // Every status text the window writes goes into the history.
    history_ = std::make_unique<StatusHistory>(form_.get());
}

void ReliabilityTest::cleanup()
{
    TearDownWindow();
    history_.reset();
}

void ReliabilityTest::Load(const QString& port, const QString& file)
{
    operator_->boxes.clear();
    history_->texts.clear();
    Control<QComboBox>("cbPort")->setCurrentText(port);
    Control<QLineEdit>("EdtFile")->setText(file);
    QTest::mouseClick(Control<QPushButton>("BtnLoad"), Qt::LeftButton);
}

// The window takes the next Load as if nothing had happened.
void ReliabilityTest::ExpectBlinkLoads()
{
    board_->Plug();
    board_->ResumeEchoing();
    QCoreApplication::processEvents();
    Load("COM1", fixtures_ + "/blink.hex");
    QCOMPARE(Status(), kVerified);
    QVERIFY(!hextest::FirstDifference(board_->Flash(), hextest::DecodeWellFormedFile((fixtures_ + "/blink.hex").toStdString())));
    QVERIFY(!board_->IsConnected());
}

void ReliabilityTest::hundredLoadsLeakNeitherMemoryNorDescriptors()
{
    if (UnderSanitizer()) QSKIP("a sanitizer's memory grows by design");
    // A valid program followed by 16 MiB that the Load reads into the image
    // but never parses: one image left behind per Load would show at once.
    constexpr qint64 kTrailer = 16 << 20;
    const QString file = files_.filePath("big.hex");
    {
        QFile source(fixtures_ + "/blink.hex");
        QFile big(file);
        QVERIFY(source.open(QIODevice::ReadOnly) && big.open(QIODevice::WriteOnly));
        big.write(source.readAll());
        big.write(QByteArray(kTrailer, 'Z'));
    }
    const auto expected = hextest::DecodeWellFormedFile(file.toStdString());

    // The trace is open exactly as long as the port: a port left open
    // leaves a descriptor on it.
    const QString trace = files_.filePath("load.vcd");
    qputenv("TARNWICK_TRACE", trace.toLocal8Bit());
    const auto noTrace = qScopeGuard([] { qunsetenv("TARNWICK_TRACE"); });

    long residentAtTen = 0;
    QStringList openAtTen;
    for (int load = 1; load <= 100; ++load) {
        Load("COM1", file);
        QVERIFY2(Status() == kVerified, qPrintable(QString("Load %1: %2").arg(load).arg(Status())));
        QVERIFY(!hextest::FirstDifference(board_->Flash(), expected));
        QVERIFY(!board_->IsConnected());
        if (load == 10) {
            residentAtTen = ResidentBytes();
            openAtTen = OpenFilesAndTerminals();
        }
    }
    QVERIFY(QFileInfo(trace).size() > 0); // the Loads were traced
    QCOMPARE(OpenFilesAndTerminals(), openAtTen);
    const long growth = ResidentBytes() - residentAtTen;
    // Ninety leaked images would be 1.4 GiB; allow a quarter of one.
    QVERIFY2(growth < kTrailer / 4, qPrintable(QString("resident memory grew by %1 bytes").arg(growth)));
}

void ReliabilityTest::linkFaultDuringProgramming_data()
{
    QTest::addColumn<LinkFault>("fault");
    QTest::newRow("adapter pulled out") << LinkFault::Unplugged;
    QTest::newRow("chip stops echoing") << LinkFault::EchoStops;
}

// table.hex holds 8 words a record. Enable, the signature twice and erase,
// then record 1 (an enable and 16 writes), then record 2's enable and its
// first two and a half words: the fault strikes inside record 2.
constexpr std::size_t kInstructionsBeforeFault = 8 + 17 + 1 + 5;

void ReliabilityTest::linkFaultDuringProgramming()
{
    QFETCH(LinkFault, fault);
    if (fault == LinkFault::Unplugged) board_->UnplugAfter(kInstructionsBeforeFault);
    else board_->StopEchoingAfter(kInstructionsBeforeFault);

    Load("COM1", fixtures_ + "/table.hex");

    QCOMPARE(operator_->boxes, QStringList({kRun, kProg, kReload}));
    // Words 2 to 7 of record 2 fail; record 3's enable finds no chip.
    QCOMPARE(history_->texts.count("Line 2: Communication error"), 6);
    // The pass says where it gave up; the window adds what the chip holds.
    QCOMPARE(history_->texts.last(), QString("Line 0: Chip detection failed. - the chip is erased and partly written"));
    QCOMPARE(history_->texts.at(history_->texts.size() - 2), QString("Line 0: Chip detection failed."));
    QVERIFY(!history_->texts.contains("Programming ok"));
    QVERIFY(history_->texts.filter(QRegularExpression("^Verifying")).isEmpty());
    QVERIFY(!board_->IsConnected());
    QVERIFY(!form_->PortIsOpen());
    ExpectBlinkLoads();
}

void ReliabilityTest::stuckBitIsFoundByTheVerification()
{
    board_->SetStuckBit(0x11, 2); // word 8's high byte, 0xC3 in table.hex, reads 0xC7

    Load("COM1", fixtures_ + "/table.hex");

    // The chip echoes every instruction, so programming looks fine.
    QVERIFY(history_->texts.contains("Programming ok"));
    QVERIFY(history_->texts.filter("error").isEmpty());
    QVERIFY(history_->texts.contains("Difference at word address 8: In chip: 63c7, should be: 63c3"));
    QCOMPARE(history_->texts.last(), QString("There were differences, programming failed"));
    QVERIFY(!board_->IsConnected());
}

void ReliabilityTest::portHeldByAnotherProcess_data()
{
    QTest::addColumn<bool>("byFlockCommand");
    QTest::newRow("a second program instance") << false;
    QTest::newRow("flock(1)") << true;
}

namespace {

// Starts a process group that takes `device` and keeps it until killed;
// returns its id once it holds the port, or -1.
pid_t StartPortHolder(const std::string& device, bool byFlockCommand)
{
    int ready[2];
    if (::pipe(ready) != 0) return -1;
    const pid_t child = ::fork();
    if (child == 0) {
        ::setpgid(0, 0); // one group, so the command's own children go with it
        ::close(ready[0]);
        if (byFlockCommand) {
            ::dup2(ready[1], STDOUT_FILENO);
            // --no-fork: flock becomes the command, so when this one process
            // is reaped the lock is gone.
            ::execlp("flock", "flock", "--exclusive", "--nonblock", "--no-fork", device.c_str(), "sh", "-c",
                     "echo held; exec sleep 600", static_cast<char*>(nullptr));
            ::_exit(127);
        }
        // Opens the port the way this program does.
        auto port = platform::LinuxSerialPort::Open(device);
        if (!port || ::write(ready[1], "held\n", 5) != 5) ::_exit(1);
        ::pause();
        ::_exit(0);
    }
    ::close(ready[1]);
    char answer[5] = {};
    const bool held = child > 0 && ::read(ready[0], answer, sizeof answer) == 5;
    ::close(ready[0]);
    if (!held && child > 0) {
        ::kill(-child, SIGKILL);
        ::waitpid(child, nullptr, 0);
    }
    return held ? child : -1;
}

} // namespace

void ReliabilityTest::portHeldByAnotherProcess()
{
    QFETCH(bool, byFlockCommand);
    PtyPair pty;
    QVERIFY(!pty.slavePath.empty());
    qputenv("TARNWICK_COM2", QByteArray::fromStdString(pty.slavePath));
    SetPortOpener({}); // COM2 is the pseudo-terminal, opened for real
    termios settingsBefore{};
    QCOMPARE(::tcgetattr(pty.master, &settingsBefore), 0);

    const pid_t holder = StartPortHolder(pty.slavePath, byFlockCommand);
    QVERIFY(holder > 0);
    Load("COM2", fixtures_ + "/blink.hex");
    const bool holderAlive = ::waitpid(holder, nullptr, WNOHANG) == 0;
    ::kill(-holder, SIGKILL);
    ::waitpid(holder, nullptr, 0);

    QCOMPARE(operator_->boxes, QStringList({kRun}));
    QVERIFY2(Status().startsWith("Unable to open COM2: "), qPrintable(Status()));
    QCOMPARE(history_->texts, QStringList({Status()})); // and nothing more
    QVERIFY(!form_->PortIsOpen());
    QVERIFY(holderAlive);
    termios settingsAfter{};
    QCOMPARE(::tcgetattr(pty.master, &settingsAfter), 0);
    QCOMPARE(settingsAfter.c_cflag, settingsBefore.c_cflag);

    // Free again: the port opens, and a pseudo-terminal has no chip behind it.
    Load("COM2", fixtures_ + "/blink.hex");
    QCOMPARE(operator_->boxes, QStringList({kRun, kProg, "W:Communication failure"}));
    QVERIFY(!form_->PortIsOpen());
}

void ReliabilityTest::flowControlOfARealPortSurvivesALoad_data()
{
    QTest::addColumn<QString>("cancelAt");
    QTest::addColumn<QStringList>("boxes");
    QTest::newRow("no chip answers") << QString() << QStringList({kRun, kProg, "W:Communication failure"});
    QTest::newRow("cancelled with the port open") << ScriptedOperator::kProgPrompt << QStringList({kRun, kProg});
}

// The Load switches hardware flow control off on the port it opens, and
// whichever way it ends, the port is left as it was found.
void ReliabilityTest::flowControlOfARealPortSurvivesALoad()
{
    QFETCH(QString, cancelAt);
    QFETCH(QStringList, boxes);
    PtyPair pty;
    QVERIFY(!pty.slavePath.empty());
    qputenv("TARNWICK_COM2", QByteArray::fromStdString(pty.slavePath));
    SetPortOpener({}); // COM2 is the pseudo-terminal, opened for real
    termios found{};
    QCOMPARE(::tcgetattr(pty.master, &found), 0);
    found.c_cflag |= CRTSCTS;
    QCOMPARE(::tcsetattr(pty.master, TCSANOW, &found), 0);
    QCOMPARE(::tcgetattr(pty.master, &found), 0);

    QList<bool> flowControlDuringBox;
    operator_->duringBox = [&](const QString&) {
        termios now{};
        ::tcgetattr(pty.master, &now);
        flowControlDuringBox << ((now.c_cflag & CRTSCTS) != 0);
    };
    operator_->cancelAt = cancelAt;
    const QStringList openBefore = OpenFilesAndTerminals();
    Load("COM2", fixtures_ + "/blink.hex");

    QCOMPARE(operator_->boxes, boxes);
    QCOMPARE(flowControlDuringBox.value(1, true), false); // off while the port is open
    QVERIFY(!form_->PortIsOpen());
    QCOMPARE(OpenFilesAndTerminals(), openBefore); // the port's descriptor too
    termios left{};
    QCOMPARE(::tcgetattr(pty.master, &left), 0);
    QCOMPARE(left.c_cflag, found.c_cflag);
}

TARNWICK_WINDOW_TEST_MAIN(ReliabilityTest)
#include "reliability_test.moc"
