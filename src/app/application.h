#pragma once

#include <QApplication>

#include <exception>
#include <functional>

// The application object. An exception that escapes an event handler is
// caught where Qt delivers the event, ends the event loop, and is thrown
// again by RethrowEscaped once the loop has returned: Qt itself must never
// be unwound by an exception.
class TTarnwickApplication final : public QApplication {
public:
    TTarnwickApplication(int& argc, char** argv);

    bool notify(QObject* receiver, QEvent* event) override;
    // Throws the exception that ended the event loop, if one did.
    void RethrowEscaped();

private:
    std::exception_ptr escaped_;
};

// Fusion style and an 11-pixel Liberation Sans, the metrics the window's
// pixel layout was made for.
void ApplyTarnwickLook(QApplication& app);

// Runs `body`. A std::exception escaping it is shown in a warning box (on
// standard error when there is no application object yet). Returns the
// program's exit code, 0 either way.
int RunGuarded(const std::function<void()>& body);
