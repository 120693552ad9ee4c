#include "engine/CurlEasy.h"

#include <QApplication>
#include <gmock/gmock.h>

// The main of the desktop tests: widgets need a QApplication, not only a QCoreApplication.
int main(int argc, char** argv) {
    QApplication app(argc, argv);
    // libcurl's global set-up on the main thread, as the program does at launch.
    plovik::CurlEasy::globalInit();
    testing::InitGoogleMock(&argc, argv);
    return RUN_ALL_TESTS();
}
