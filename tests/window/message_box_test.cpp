// The real message boxes: their caption, buttons, default and icon, and
// how Escape and the close box answer.

#include "message_box.h"
#include "window_test_main.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include <functional>

// What the operator does to a box that is up.
using BoxAction = std::function<void(QMessageBox*)>;

Q_DECLARE_METATYPE(TBoxKind)
Q_DECLARE_METATYPE(TBoxAnswer)
Q_DECLARE_METATYPE(BoxAction)

class MessageBoxTest : public QObject {
    Q_OBJECT

private slots:
    void boxesAreBuiltForTheirKind_data();
    void boxesAreBuiltForTheirKind();
    void operatorAnswers_data();
    void operatorAnswers();
};

void MessageBoxTest::boxesAreBuiltForTheirKind_data()
{
    QTest::addColumn<TBoxKind>("kind");
    QTest::addColumn<int>("buttons");
    QTest::addColumn<int>("icon");
    QTest::newRow("prompt") << TBoxKind::Prompt << int(QMessageBox::Ok | QMessageBox::Cancel)
                            << int(QMessageBox::NoIcon);
    QTest::newRow("warning") << TBoxKind::Warning << int(QMessageBox::Ok) << int(QMessageBox::Warning);
}

void MessageBoxTest::boxesAreBuiltForTheirKind()
{
    QFETCH(TBoxKind, kind);
    QFETCH(int, buttons);
    QFETCH(int, icon);
    // Markup-like text must come out as typed: boxes show file names.
    const QString text = "Error opening file <b>a&b</b>.hex";
    const auto box = BuildMessageBox(nullptr, kind, text);
    QCOMPARE(box->windowTitle(), QString("Tarnwick"));
    QCOMPARE(box->text(), text);
    QCOMPARE(box->textFormat(), Qt::PlainText);
    QCOMPARE(int(box->standardButtons()), buttons);
    QCOMPARE(static_cast<QAbstractButton*>(box->defaultButton()), box->button(QMessageBox::Ok));
    QCOMPARE(int(box->icon()), icon);
    QCOMPARE(box->windowModality(), Qt::ApplicationModal);
}

void MessageBoxTest::operatorAnswers_data()
{
    QTest::addColumn<TBoxKind>("kind");
    QTest::addColumn<BoxAction>("action");
    QTest::addColumn<TBoxAnswer>("answer");
    const BoxAction escape = [](QMessageBox* box) { QTest::keyClick(box, Qt::Key_Escape); };
    const BoxAction enter = [](QMessageBox* box) { QTest::keyClick(box, Qt::Key_Return); };
    const BoxAction closeBox = [](QMessageBox* box) { box->close(); };
    const BoxAction clickOk = [](QMessageBox* box) { box->button(QMessageBox::Ok)->click(); };
    const BoxAction clickCancel = [](QMessageBox* box) { box->button(QMessageBox::Cancel)->click(); };
    QTest::newRow("prompt, Escape") << TBoxKind::Prompt << escape << TBoxAnswer::Cancel;
    QTest::newRow("prompt, close box") << TBoxKind::Prompt << closeBox << TBoxAnswer::Cancel;
    QTest::newRow("prompt, Cancel") << TBoxKind::Prompt << clickCancel << TBoxAnswer::Cancel;
    QTest::newRow("prompt, Enter takes OK") << TBoxKind::Prompt << enter << TBoxAnswer::Ok;
    QTest::newRow("prompt, OK") << TBoxKind::Prompt << clickOk << TBoxAnswer::Ok;
    QTest::newRow("warning, Escape closes it") << TBoxKind::Warning << escape << TBoxAnswer::Ok;
}

void MessageBoxTest::operatorAnswers()
{
    QFETCH(TBoxKind, kind);
    QFETCH(BoxAction, action);
    QFETCH(TBoxAnswer, answer);
    bool acted = false;
    QTimer::singleShot(0, this, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box) return;
        acted = true;
        action(box);
    });
    const TBoxAnswer given = ShowMessageBox(nullptr, kind, "Move JP2");
    QVERIFY(acted);
    QCOMPARE(given, answer);
}

TARNWICK_WINDOW_TEST_MAIN(MessageBoxTest)
#include "message_box_test.moc"
