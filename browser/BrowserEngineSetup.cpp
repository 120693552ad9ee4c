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
    // Without a display (the offscreen platform of the tests, Xvfb without GPU) the engine's GPU
    // process fails and pages stay blank: rendering in software works on both.
    const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
    if (platform == "offscreen" || platform == "minimal" ||
        qEnvironmentVariableIsSet("PLOVIK_BROWSER_SOFTWARE")) {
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
