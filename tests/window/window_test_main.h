#pragma once

#include "application.h"

#include <QStandardPaths>
#include <QTest>

// main() for a window test: the program's own application object with its
// look (so pixel checks see the fonts the program uses), and Qt's settings
// kept out of the user's configuration.
#define TARNWICK_WINDOW_TEST_MAIN(TestClass)                  \
    int main(int argc, char* argv[])                          \
    {                                                         \
        QStandardPaths::setTestModeEnabled(true);             \
        TTarnwickApplication app(argc, argv);                 \
        app.setQuitOnLastWindowClosed(false);                 \
        TestClass test;                                       \
        QTEST_SET_MAIN_SOURCE_PATH                            \
        return QTest::qExec(&test, argc, argv);               \
    }
