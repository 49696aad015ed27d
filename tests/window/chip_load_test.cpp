// Each chip that fits the board, loaded through the real window onto a
// simulated board of that chip: the flash exact, the board's timing kept,
// and the chip named in the status line's tooltip. A chip with an Atmel
// signature the program does not know is never erased.

#include "hex_decode.h"
#include "hex_record_text.h"
#include "load_harness.h"
#include "scripted_operator.h"
#include "sim/simulated_board.h"
#include "sim/simulated_chips.h"
#include "window_test_main.h"

#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QStatusBar>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdint>
#include <vector>

namespace {

const QString kVerified = "Verify ok, programming successfull!";
const QString kRun = "P:" + ScriptedOperator::kRunPrompt;
const QString kProg = "P:" + ScriptedOperator::kProgPrompt;
const QString kReload = "P:" + ScriptedOperator::kReloadPrompt;

// More than a 2 KiB chip holds, ending in a part page and a part record.
constexpr std::uint32_t kBeyond2KiBBytes = 3000;
constexpr std::uint32_t kRecordBytes = 16;

QByteArray ImageBeyond2KiB()
{
    QByteArray text;
    for (std::uint32_t address = 0; address < kBeyond2KiBBytes; address += kRecordBytes) {
        std::vector<std::uint8_t> data(std::min(kRecordBytes, kBeyond2KiBBytes - address));
        for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>((address + i) % 251);
        text += QByteArray::fromStdString(hextest::Record(0x00, static_cast<std::uint16_t>(address), data)) + "\r\n";
    }
    return text + QByteArray::fromStdString(hextest::Record(0x01, 0x0000, {})) + "\r\n";
}

bool IsChipErase(const SimulatedBoard::Instruction& instruction)
{
    return instruction.bytes[0] == 0xAC && instruction.bytes[1] == 0x80;
}

} // namespace

class ChipLoadTest : public QObject, LoadHarness {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void everyChipIsProgrammedThroughTheWindow_data();
    void everyChipIsProgrammedThroughTheWindow();
    void anUnknownAtmelChipIsNeverErased();

private:
    QString Expand(QString text) const;
    void Load();

    QTemporaryDir files_;
};

void ChipLoadTest::initTestCase()
{
    KeepAwayFromSerialPorts();
    QVERIFY(files_.isValid());
    QFile beyond(files_.filePath("beyond-2k.hex"));
    QVERIFY(beyond.open(QIODevice::WriteOnly));
    beyond.write(ImageBeyond2KiB());
}

void ChipLoadTest::init() { SetUpWindow(); }

void ChipLoadTest::cleanup() { TearDownWindow(); }

// Data rows name files relative to {dir} (the test's scratch folder) and
// {fixtures}.
QString ChipLoadTest::Expand(QString text) const
{
    return text.replace("{dir}", files_.path()).replace("{fixtures}", TARNWICK_FIXTURES_DIR);
}

void ChipLoadTest::Load() { QTest::mouseClick(Control<QPushButton>("BtnLoad"), Qt::LeftButton); }

void ChipLoadTest::everyChipIsProgrammedThroughTheWindow_data()
{
    QTest::addColumn<QString>("chip");
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("toolTip");

    const QString tiny2313 = "ATtiny2313 (1E 91 0A), 1024 words, pages of 16";
    const QString tiny4313 = "ATtiny4313 (1E 92 0D), 2048 words, pages of 32";
    const QString at90s1200 = "AT90S1200 (1E 90 01), 512 words, byte-wise";
    const QString at90s8515 = "AT90S8515 (1E 93 01), 4096 words, byte-wise";
    QTest::newRow("ATtiny2313, flash nearly full") << "tiny2313" << "{fixtures}/table.hex" << tiny2313;
    QTest::newRow("ATtiny2313A, which shows the ATtiny2313's signature")
        << "tiny2313a" << "{fixtures}/table.hex" << tiny2313;
    QTest::newRow("ATtiny4313, an image larger than 2 KiB") << "tiny4313" << "{dir}/beyond-2k.hex" << tiny4313;
    QTest::newRow("AT90S1200") << "90s1200" << "{fixtures}/blink.hex" << at90s1200;
    QTest::newRow("AT90S8515") << "90s8515" << "{fixtures}/table.hex" << at90s8515;
    QTest::newRow("AT90S8515, an image larger than 2 KiB") << "90s8515" << "{dir}/beyond-2k.hex" << at90s8515;
    QTest::newRow("ATmega328P") << "mega328p" << "{fixtures}/table.hex"
                                << "ATmega328P (1E 95 0F), 16384 words, pages of 64";
}

void ChipLoadTest::everyChipIsProgrammedThroughTheWindow()
{
    QFETCH(QString, chip);
    QFETCH(QString, file);
    QFETCH(QString, toolTip);
    const SimulatedChip* simulated = FindSimulatedChip(chip.toStdString());
    QVERIFY(simulated);
    UseBoardOf(*simulated);
    // Cleared bits everywhere: only a real erase before the writes gives
    // the file's bytes back.
    std::fill(board_->MutableFlash().begin(), board_->MutableFlash().end(), 0x00);
    Control<QLineEdit>("EdtFile")->setText(Expand(file));

    Load();

    QCOMPARE(operator_->boxes, QStringList({kRun, kProg, kReload}));
    QCOMPARE(Control<QStatusBar>("StatusBar")->currentMessage(), kVerified);
    QCOMPARE(StatusToolTipAsShown(), toolTip);
    ExpectFileProgrammed(Expand(file));
    QVERIFY2(board_->Violations().empty(),
             qPrintable(QString("%1 timing violations, the first at instruction %2")
                            .arg(board_->Violations().size())
                            .arg(board_->Violations().empty() ? 0 : board_->Violations()[0].instruction)));
    QVERIFY(!board_->IsConnected());
    QVERIFY(!form_->PortIsOpen());
}

void ChipLoadTest::anUnknownAtmelChipIsNeverErased()
{
    SimulatedChip mystery = *FindSimulatedChip("tiny2313");
    mystery.shortName.clear();
    mystery.name = "mystery";
    mystery.signature = {0x1E, 0x95, 0xFF};
    UseBoardOf(mystery);
    std::fill(board_->MutableFlash().begin(), board_->MutableFlash().end(), 0x12);
    Control<QLineEdit>("EdtFile")->setText(Expand("{fixtures}/blink.hex"));

    Load();

    QCOMPARE(operator_->boxes,
             QStringList({kRun, kProg, "W:Unknown chip with signature 1E 95 FF. Nothing was erased."}));
    QVERIFY(!board_->Instructions().empty()); // it was asked for its signature
    QVERIFY(std::none_of(board_->Instructions().begin(), board_->Instructions().end(), IsChipErase));
    QVERIFY(std::all_of(board_->Flash().begin(), board_->Flash().end(), [](std::uint8_t b) { return b == 0x12; }));
    QVERIFY(!board_->IsConnected());
    QVERIFY(!form_->PortIsOpen());
}

TARNWICK_WINDOW_TEST_MAIN(ChipLoadTest)
#include "chip_load_test.moc"
