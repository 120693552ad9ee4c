/*
 * Builds the map of default setting values and passes it to UserDefaults::registerDefaults. The
 * download folder in that map is looked up again on each call, so it follows the environment the
 * program runs in.
 */
#include "ApplicationDefaults.h"

#include "SettingsKeys.h"
#include "UserDefaults.h"

#include <QDir>
#include <QStandardPaths>

namespace plovik {

QString ApplicationDefaults::downloadFolder() {
    QString folder = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    // Qt answers an empty string when it cannot determine the location; without this fallback an
    // empty path would become the default directory.
    if (folder.isEmpty())
        folder = QDir::homePath() + QStringLiteral("/Downloads");
    return folder;
}

QVariantMap ApplicationDefaults::values() {
    using namespace SettingsKey;
    // The chunk size goes in as a qint64, the other numbers as int.
    return {
        {defaultDirectory(), downloadFolder()},
        {defaultConcurrency(), 1},
        {defaultThreading(), 10},
        {minimumChunkSize(), shippedMinimumChunkSize},
        {neverRemindMeToRate(), true},
        {sshDirectoryBookmark(), QByteArray()},
        {metrics(), QVariantMap()},
        {autoQuitWhenTransfersComplete(), false},
        {autoStartAfterAdd(), false},
        {customUserAgent(), QStringLiteral("com.orrinlab.Plovik")},
        {applicationMode(), QStringLiteral("Dock and Menu Bar")},
        {skipAddSheetForNewDownloads(), false},
        {debugModeEnabled(), false},
        {overallDownloadRateLimit(), 0},
        {downloadRateLimit(), 0},
    };
}

void ApplicationDefaults::registerIn(UserDefaults& defaults) {
    defaults.registerDefaults(values());
}

} // namespace plovik
