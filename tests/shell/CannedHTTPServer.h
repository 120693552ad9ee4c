#pragma once

#include <QByteArray>
#include <QMap>
#include <QTcpServer>
#include <QUrl>

class QTcpSocket;

namespace plovik::test {

// A tiny HTTP/1.1 server on 127.0.0.1 in the test process, answering each path with a canned
// document, for answers no real server gives on demand (wrong types, bad JSON, a hang).
class CannedHTTPServer : public QTcpServer {
    Q_OBJECT
public:
    struct Answer {
        int status = 200;
        QByteArray contentType = "application/json";
        QByteArray body;
        bool hang = false; // read the request, never answer
    };

    CannedHTTPServer();
    void answer(const QString& path, Answer answer) { answers_.insert(path, std::move(answer)); }
    QUrl url(const QString& path) const;
    int requestsServed() const { return requests_; }

private:
    void serve(QTcpSocket* socket);

    QMap<QString, Answer> answers_;
    int requests_ = 0;
};

} // namespace plovik::test
