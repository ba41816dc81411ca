/*
 * Defines a main for one Qt test object. It picks the offscreen platform unless the environment
 * names one, builds the program's application at 96 DPI, and calls
 * testsupport::failOnUnansweredBoxes once the test object exists. Then it runs the test object's
 * slots with the command-line arguments.
 */
#pragma once

// Test main for GUI tests: the program's own application class, so its error backstop and
// settings are those of the real program.
#include <QTest>

#include "app/Application.h"
#include "app/Display.h"
#include "tests/support/UnansweredBoxes.h"

// QT_QPA_PLATFORM is set before TelvarixApplication is built because the platform plugin is chosen
// then. The prefix check also catches values such as "offscreen:..." given by the caller. With
// QT_QPA_PLATFORM=xcb, nothing is set and app::prepareOffscreen is skipped.
#define TELVARIX_GUI_TEST_MAIN(TestObject)                                                                                       \
    int main(int argc, char** argv)                                                                                              \
    {                                                                                                                            \
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))                                                                      \
            qputenv("QT_QPA_PLATFORM", "offscreen");                                                                             \
        if (qgetenv("QT_QPA_PLATFORM").startsWith("offscreen"))                                                                  \
            app::prepareOffscreen();                                                                                             \
        TelvarixApplication app(argc, argv);                                                                                     \
        app.setAttribute(Qt::AA_Use96Dpi, true);                                                                                 \
        TestObject tc;                                                                                                           \
        testsupport::failOnUnansweredBoxes();                                                                                    \
        QTEST_SET_MAIN_SOURCE_PATH                                                                                               \
        return QTest::qExec(&tc, argc, argv);                                                                                    \
    }
