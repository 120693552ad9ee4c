#include "app/queue/QueueWindow.h"
#include "browser/BrowserEngineSetup.h"
#include "browser/QueueBrowserOpener.h"
#include "cookies/PersistentCookieJar.h"
#include "engine/CurlEasy.h"
#include "platform/ApplicationDefaults.h"
#include "platform/UserDefaults.h"

#include <QApplication>
#include <gmock/gmock.h>

// The browser's tests start the engine as the program does: set up before the QApplication.
int main(int argc, char** argv) {
    plovik::BrowserEngineSetup::prepare();
    plovik::QueueWindow::setBrowserOpener(&plovik::openQueueBrowser);
    QApplication app(argc, argv);
    plovik::CurlEasy::globalInit();
    plovik::PersistentCookieJar::installStandard();
    // The browser's user agent comes from the standard settings, as in the program.
    plovik::ApplicationDefaults::registerIn(plovik::UserDefaults::standard());
    testing::InitGoogleMock(&argc, argv);
    return RUN_ALL_TESTS();
}
