// Tarnwick: writes an Intel HEX file into the flash of a classic AVR chip
// over the modem lines of a serial port, and reads it back to verify it.

#include "application.h"
#include "main_form.h"

#include <memory>

int main(int argc, char* argv[])
{
    // Declared outside the guard so that the warning box about an escaped
    // exception still has an application to show in.
    std::unique_ptr<TTarnwickApplication> app;
    return RunGuarded([&] {
        app = std::make_unique<TTarnwickApplication>(argc, argv);
        TMainForm form;
        form.show();
        app->exec();
        app->RethrowEscaped();
    });
}
