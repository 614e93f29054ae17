// Test entry point: a Qt application object exists before any test runs.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    const int status = RUN_ALL_TESTS();
    // Ends here, before the libraries' own static objects are torn down: the sound system's
    // client library can abort in its teardown when its server has already gone.
    std::fflush(nullptr);
    std::_Exit(status);
}
