/*
 * Picks the embedded browser's user agent: the stored setting as it stands, even when empty,
 * unless it equals one marker value, which selects a browser-like string ending in the
 * application's version.
 */
#include "engine/PKUserAgent.h"

#include "platform/SettingsKeys.h"
#include "platform/UserDefaults.h"

#include <QCoreApplication>

namespace plovik {

QString PKUserAgent::getCustomAgent() {
    QString version = QCoreApplication::applicationVersion();
    // The version compiled in stands in when the application set none.
    if (version.isEmpty())
        version = QStringLiteral(PLOVIK_VERSION);
    return QStringLiteral("Mozilla/5.0 (Macintosh; Intel Mac OS X 10_10_3) AppleWebKit/600.5.17 (KHTML, like "
                          "Gecko) Plovik/%1")
        .arg(version);
}

QString PKUserAgent::effectiveUserAgent() {
    const QString agent = UserDefaults::standard().string(SettingsKey::customUserAgent());
    if (agent == QStringLiteral("com.orrinlab.Plovik"))
        return getCustomAgent();
    return agent;
}

} // namespace plovik
