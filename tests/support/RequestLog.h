#pragma once

#include <QList>
#include <QString>
#include <optional>

namespace plovik::test {

// One request as the test servers logged it.
struct LoggedRequest {
    QString path;                    // with the query
    QString range;                   // the Range header as sent, empty without one
    std::optional<qint64> rangeFrom; // the first byte of a "bytes=N-" Range header
    qint64 bodyBytes = -1;           // body bytes sent
    QString userAgent;               // nginx only
    qint64 connection = -1;          // nginx only: the serial number of the connection
    QString protocol;                // nginx only: "HTTP/1.1", "HTTP/2.0"
    bool tlsResumed = false;         // nginx only: the connection resumed a TLS session
    QString cookie;                  // fault server only: the Cookie header as sent
    QString host;                    // fault server only: the Host header as sent
};

// The request logs of the test servers (nginx's access log and the fault server's log), the one
// reader of them for every test, read again at every call. Tests tag their addresses with a
// query of their own and read only the lines whose path holds the tag.
class RequestLog {
public:
    static QList<LoggedRequest> nginx(const QString& tag);
    static QList<LoggedRequest> faultServer(const QString& tag);
};

// How many connections the requests came over (nginx's log).
int connectionCount(const QList<LoggedRequest>& requests);

// The first bytes of the ranged requests among requests, in ascending order.
QList<qint64> rangeStarts(const QList<LoggedRequest>& requests);

} // namespace plovik::test
