#include "application.h"

#include "build_info.h"
#include "message_box.h"

#include <QFont>
#include <QIcon>
#include <QStyleFactory>

#include <iostream>
#include <utility>

TTarnwickApplication::TTarnwickApplication(int& argc, char** argv) : QApplication(argc, argv)
{
    ApplyTarnwickLook(*this);
    setWindowIcon(QIcon(QStringLiteral(":/icons/tarnwick.svg")));
    setDesktopFileName(QString::fromLatin1(TarnwickDesktopId));
}

bool TTarnwickApplication::notify(QObject* receiver, QEvent* event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        if (!escaped_) escaped_ = std::current_exception();
        quit();
        return false;
    }
}

void TTarnwickApplication::RethrowEscaped()
{
    if (!escaped_) return;
    std::exception_ptr escaped = std::exchange(escaped_, nullptr);
    std::rethrow_exception(escaped);
}

void ApplyTarnwickLook(QApplication& app)
{
    app.setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    QFont font(QStringLiteral("Liberation Sans"));
    font.setPixelSize(11);
    app.setFont(font);
}

int RunGuarded(const std::function<void()>& body)
{
    try {
        body();
    } catch (const std::exception& error) {
        const QString message = QString::fromLocal8Bit(error.what());
        if (QApplication::instance())
            ShowMessageBox(nullptr, TBoxKind::Warning, message);
        else
            std::cerr << error.what() << '\n';
    }
    return 0;
}
