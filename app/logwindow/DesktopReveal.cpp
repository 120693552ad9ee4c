/*
 * Asks the desktop's file manager over the session bus to show the given files selected, and opens
 * the first file's folder when that call brings no normal reply.
 */
#include "app/logwindow/DesktopReveal.h"

#include "common/Log.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDesktopServices>
#include <QFileInfo>
#include <QStringList>

namespace plovik {

void DesktopReveal::revealFiles(const QList<QUrl>& files) {
    if (files.isEmpty())
        return;
    QStringList uris;
    for (const QUrl& file : files)
        uris += file.toString(QUrl::FullyEncoded);
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
    call << uris << QString();
    // Blocks the caller for at most 3000 ms. A missing service, an error or a timeout all come
    // back as a type other than ReplyMessage, so one test covers them.
    const QDBusMessage reply = QDBusConnection::sessionBus().call(call, QDBus::Block, 3000);
    if (reply.type() == QDBusMessage::ReplyMessage)
        return;
    PKLogDebug("No file manager service ({}); opening the folder instead", reply.errorMessage());
    QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(files.first().toLocalFile()).absolutePath()));
}

} // namespace plovik
