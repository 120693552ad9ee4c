#include <QApplication>
#include <gmock/gmock.h>

// The main of the desktop tests: widgets need a QApplication, not only a QCoreApplication.
int main(int argc, char** argv) {
    QApplication app(argc, argv);
    testing::InitGoogleMock(&argc, argv);
    return RUN_ALL_TESTS();
}
