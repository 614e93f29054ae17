// Entry point of the widget tests: a widget application object exists before any test runs.
// Without a platform chosen the tests run offscreen (this also lets the build list the tests on
// a machine without a display); QT_QPA_PLATFORM=xcb runs them on a real X server instead.
#include <gtest/gtest.h>

#include <QApplication>

#include <cstdio>
#include <cstdlib>
#include "platform/ui/ButtonShortcuts.h"
#include "platform/ui/MenuFocus.h"

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ui::pressButtonsAtOnceOnTheirKeys(app);  // as the program does
    ui::keepSelectionsWhileTheMenuBarHasTheFocus(app);
    ::testing::InitGoogleTest(&argc, argv);
    const int status = RUN_ALL_TESTS();
    // Ends here, before the libraries' own static objects are torn down: the sound system's
    // client library can abort in its teardown when its server has already gone.
    std::fflush(nullptr);
    std::_Exit(status);
}
