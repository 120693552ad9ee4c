/*
 * Shows a batch of files without blocking the caller. reveal() sends one asynchronous D-Bus call
 * and returns at once; the reply lands in a lambda that holds its own copy of the file list, and
 * an error there, a timeout included, leads through parentFolders() to QDesktopServices.
 */
#include "app/queue/FileRevealer.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDesktopServices>
#include <QFileInfo>
#include <QStringList>

namespace plovik {

QList<QUrl> FileRevealer::parentFolders(const QList<QUrl>& files) {
    QList<QUrl> folders;
    for (const QUrl& file : files) {
        const QUrl folder = QUrl::fromLocalFile(QFileInfo(file.toLocalFile()).absolutePath());
        // Files /a/x, /b/y and /a/z give /a and /b, so a shared folder opens once.
        if (!folders.contains(folder))
            folders.append(folder);
    }
    return folders;
}

void FileRevealer::reveal(const QList<QUrl>& files) {
    if (files.isEmpty())
        return;
    QStringList uris;
    for (const QUrl& file : files)
        uris.append(QString::fromUtf8(file.toEncoded()));
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
    // ShowItems expects a second string, the startup id, so it is sent even though it is empty.
    call << uris << QString();
    // Answered later: the window does not wait for a file manager that is slow to start.
    auto* watcher = new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(call, 5000));
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, [watcher, files] {
        if (watcher->isError()) {
            for (const QUrl& folder : parentFolders(files))
                QDesktopServices::openUrl(folder);
        }
        watcher->deleteLater();
    });
}

} // namespace plovik
