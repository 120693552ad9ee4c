#include "browser/BrowserEngineSetup.h"

#include <QCoreApplication>
#include <QtGlobal>
#include <unistd.h>

namespace plovik {

namespace {
bool disabledSandbox = false;
}

void BrowserEngineSetup::prepare() {
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    // Chromium's sandbox refuses to start as root; elsewhere it stays on whatever the environment says.
    if (geteuid() == 0 && !qEnvironmentVariableIsSet("QTWEBENGINE_DISABLE_SANDBOX")) {
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
        disabledSandbox = true;
    }
    // On the offscreen platform (the tests) the engine finds no graphics backend to draw with:
    // with its GPU process off it renders pages in software. Under Xvfb (xcb) it needs nothing.
    if (qgetenv("QT_QPA_PLATFORM") == "offscreen") {
        QByteArray flags = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS");
        if (!flags.contains("--disable-gpu"))
            flags += " --disable-gpu";
        qputenv("QTWEBENGINE_CHROMIUM_FLAGS", flags.trimmed());
    }
}

bool BrowserEngineSetup::sandboxDisabled() {
    return disabledSandbox;
}

} // namespace plovik
