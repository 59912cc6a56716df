// Main of every GUI test binary: one QApplication, always offscreen.

#include "serial/Comm32Pas.h"

#include <QApplication>
#include <QtGlobal>

#include <gtest/gtest.h>

#include <string>

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // No test ever reaches a real serial device: a port not mapped by a
    // test goes to a path that does not exist.
    SetCommDeviceResolver([](int32_t portNbr) { return "/nonexistent/COM" + std::to_string(portNbr); });
    ::testing::InitGoogleTest(&argc, argv);
    // Listing the tests needs no application (nor its caches).
    if (::testing::GTEST_FLAG(list_tests)) return RUN_ALL_TESTS();
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
