// The program entry's guard and the application's look.

#include "application.h"
#include "message_box.h"
#include "window_test_main.h"

#include <QEvent>
#include <QFontInfo>
#include <QStyle>
#include <QTimer>

#include <stdexcept>

namespace {

// Throws from inside Qt's event delivery, as a failing handler would.
class ThrowingObject final : public QObject {
public:
    bool event(QEvent* event) override
    {
        if (event->type() == QEvent::User) throw std::runtime_error("Out of disk space");
        return QObject::event(event);
    }
};

} // namespace

class ApplicationTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void exceptionFromHandlerEndsLoopAndIsShown();
    void exceptionOutsideLoopIsShown();
    void lookIsFusionWithElevenPixelLiberationSans();

private:
    QStringList boxes_;
};

void ApplicationTest::init()
{
    boxes_.clear();
    SetMessageBoxShower([this](TBoxKind kind, const QString& text) {
        boxes_ << QString(kind == TBoxKind::Prompt ? "P:" : "W:") + text;
        return TBoxAnswer::Ok;
    });
}

void ApplicationTest::cleanup() { SetMessageBoxShower({}); }

void ApplicationTest::exceptionFromHandlerEndsLoopAndIsShown()
{
    auto* app = static_cast<TTarnwickApplication*>(qApp);
    ThrowingObject thrower;
    bool loopWentOn = false;
    QCoreApplication::postEvent(&thrower, new QEvent(QEvent::User));
    // Would run only if the loop survived the exception.
    QTimer::singleShot(50, app, [&] {
        loopWentOn = true;
        app->quit();
    });

    const int exitCode = RunGuarded([&] {
        app->exec();
        app->RethrowEscaped();
    });

    QCOMPARE(exitCode, 0);
    QCOMPARE(boxes_, QStringList({"W:Out of disk space"}));
    QVERIFY(!loopWentOn);
    // Shown once: the exception is not kept for a later loop.
    app->RethrowEscaped();
}

void ApplicationTest::exceptionOutsideLoopIsShown()
{
    const int exitCode = RunGuarded([] { throw std::invalid_argument("Bad start"); });
    QCOMPARE(exitCode, 0);
    QCOMPARE(boxes_, QStringList({"W:Bad start"}));
}

void ApplicationTest::lookIsFusionWithElevenPixelLiberationSans()
{
    QCOMPARE(QApplication::style()->name(), QString("fusion"));
    const QFont font = QApplication::font();
    QCOMPARE(font.pixelSize(), 11);
    // The font really installed, not a substitute with other metrics.
    QCOMPARE(QFontInfo(font).family(), QString("Liberation Sans"));
}

TARNWICK_WINDOW_TEST_MAIN(ApplicationTest)
#include "application_test.moc"
