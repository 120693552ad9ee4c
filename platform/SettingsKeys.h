/*
 * Gives the key of each stored setting as a function returning a QString, so that the code reading
 * a setting and the code writing it share one spelling. The texts, not the function names,
 * identify saved values: a function can be renamed freely, but a changed text no longer finds what
 * was stored under the old one.
 */
#pragma once

#include <QString>

// Names of the stored settings.
namespace plovik::SettingsKey {
inline QString defaultDirectory() {
    return QStringLiteral("DefaultDirectory");
}
inline QString defaultConcurrency() {
    return QStringLiteral("DefaultConcurrency");
}
inline QString defaultThreading() {
    return QStringLiteral("DefaultThreading");
}
inline QString minimumChunkSize() {
    return QStringLiteral("MinimumChunkSize");
}
// The text is longer than the function's name and has to stay so for saved values to be found.
inline QString neverRemindMeToRate() {
    return QStringLiteral("NeverRemindMeToRateThisAwesomeApp");
}
inline QString sshDirectoryBookmark() {
    return QStringLiteral("SSHDirectoryBookmark");
}
inline QString metrics() {
    return QStringLiteral("Metrics");
}
inline QString autoQuitWhenTransfersComplete() {
    return QStringLiteral("AutoQuitWhenTransfersComplete");
}
inline QString autoStartAfterAdd() {
    return QStringLiteral("AutoStartAfterAdd");
}
inline QString customUserAgent() {
    return QStringLiteral("CustomUserAgent");
}
inline QString applicationMode() {
    return QStringLiteral("ApplicationMode");
}
inline QString skipAddSheetForNewDownloads() {
    return QStringLiteral("SkipAddSheetForNewDownloads");
}
inline QString debugModeEnabled() {
    return QStringLiteral("DebugModeEnabled");
}
// A key apart from DefaultDirectory: writing one leaves the other as it was.
inline QString defaultDirectoryBookmark() {
    return QStringLiteral("DefaultDirectoryBookmark");
}
inline QString savedQueueSession() {
    return QStringLiteral("SavedQueueSession");
}
// Receive-rate limits in kibibytes per second, 0 for none: all transfers together, and each
// download on its own.
inline QString overallDownloadRateLimit() {
    return QStringLiteral("OverallDownloadRateLimit");
}
inline QString downloadRateLimit() {
    return QStringLiteral("DownloadRateLimit");
}
} // namespace plovik::SettingsKey
