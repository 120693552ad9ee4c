/*
 * A small HTTP server on the loopback interface that gives prepared answers by path. Each
 * connection gets at most one answer: serve() gathers bytes until the header's blank line, counts
 * the request, looks up its path and closes after replying.
 */
#include "CannedHTTPServer.h"

#include <QTcpSocket>
#include <gtest/gtest.h>

namespace plovik::test {

CannedHTTPServer::CannedHTTPServer() {
    if (!listen(QHostAddress::LocalHost, 0))
        ADD_FAILURE() << "cannot listen on 127.0.0.1: " << errorString().toStdString();
    connect(this, &QTcpServer::newConnection, this, [this] {
        // One signal may stand for several waiting connections, so the queue is emptied.
        while (QTcpSocket* socket = nextPendingConnection()) {
            connect(socket, &QTcpSocket::readyRead, this, [this, socket] { serve(socket); });
            connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        }
    });
}

QUrl CannedHTTPServer::url(const QString& path) const {
    return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(serverPort()).arg(path));
}

void CannedHTTPServer::serve(QTcpSocket* socket) {
    if (socket->property("served").toBool())
        return;
    // A request can arrive in pieces; the part read so far is kept on the socket between calls.
    QByteArray request = socket->property("request").toByteArray() + socket->readAll();
    socket->setProperty("request", request);
    if (!request.contains("\r\n\r\n"))
        return;
    socket->setProperty("served", true);
    ++requests_;
    const QList<QByteArray> requestLine = request.left(request.indexOf("\r\n")).split(' ');
    const QString path = requestLine.size() > 1 ? QString::fromLatin1(requestLine[1]) : QString();
    const auto found = answers_.constFind(path);
    // The lookup uses the request target as sent, query included; an unlisted one gets a 404.
    const Answer answer =
        found != answers_.constEnd() ? *found : Answer{404, "text/plain", "not here", false};
    // Already counted, but left open without a reply, so the client has to give up by itself.
    if (answer.hang)
        return;
    QByteArray response = "HTTP/1.1 " + QByteArray::number(answer.status) + " Canned\r\n";
    if (!answer.contentType.isEmpty())
        response += "Content-Type: " + answer.contentType + "\r\n";
    response += "Content-Length: " + QByteArray::number(answer.body.size()) + "\r\nConnection: close\r\n\r\n";
    socket->write(response + answer.body);
    // Closes only after the pending bytes are written.
    socket->disconnectFromHost();
}

} // namespace plovik::test
