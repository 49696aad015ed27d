// Tarnwick: writes an Intel HEX file into the flash of a classic AVR chip
// over the modem lines of a serial port, and reads it back to verify it.

#include "application.h"
#include "main_form.h"

#include <QStringList>

#include <memory>
#include <string>
#include <vector>

int main(int argc, char* argv[])
{
    // Declared outside the guard so that the warning box about an escaped
    // exception still has an application to show in.
    std::unique_ptr<TTarnwickApplication> app;
    return RunGuarded([&] {
        app = std::make_unique<TTarnwickApplication>(argc, argv);
        TMainForm form;
        std::vector<std::string> arguments;
        for (const QString& argument : app->arguments()) arguments.push_back(argument.toLocal8Bit().toStdString());
        form.UseArguments(arguments);
        form.show();
        app->exec();
        app->RethrowEscaped();
    });
}
