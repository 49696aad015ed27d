// The Qt window against the table the Windows window is built from: the
// same controls in the same places and frames, the same Tab order, so the
// two windows cannot drift apart.

#include "main_form.h"
#include "window_layout.h"
#include "window_test_main.h"

#include <QWidget>

#include <memory>

class SharedLayoutTest : public QObject {
    Q_OBJECT

private slots:
    void controlsSitWhereTheSharedTablePutsThem();
    void tabOrderIsTheSharedOne();
};

namespace {

QString Name(std::string_view name) { return QString::fromLatin1(name.data(), static_cast<qsizetype>(name.size())); }

} // namespace

void SharedLayoutTest::controlsSitWhereTheSharedTablePutsThem()
{
    TMainForm form;
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    QCOMPARE(form.size(), QSize(window_layout::kClientWidth, window_layout::kClientHeight));
    for (const window_layout::TControlPlace& place : window_layout::kControls) {
        const auto* control = form.findChild<QWidget*>(Name(place.Name));
        QVERIFY2(control, qPrintable(Name(place.Name)));
        QCOMPARE(control->parentWidget()->objectName(), Name(place.Parent));
        if (place.Name == "Label4") { // the hidden notice has no place of its own
            QVERIFY(!control->isVisible());
            continue;
        }
        QCOMPARE(control->geometry(), QRect(place.Left, place.Top, place.Width, place.Height));
    }
}

void SharedLayoutTest::tabOrderIsTheSharedOne()
{
    TMainForm form;
    QWidget* at = form.findChild<QWidget*>(Name(window_layout::kTabOrder.front()));
    for (std::size_t i = 1; i <= window_layout::kTabOrder.size(); ++i) {
        at = at->nextInFocusChain();
        while (at->focusPolicy() == Qt::NoFocus || !at->isEnabled() || at->objectName().isEmpty()) at = at->nextInFocusChain();
        QCOMPARE(at->objectName(), Name(window_layout::kTabOrder[i % window_layout::kTabOrder.size()]));
    }
}

TARNWICK_WINDOW_TEST_MAIN(SharedLayoutTest)
#include "shared_layout_test.moc"
