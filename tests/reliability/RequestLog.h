#pragma once

#include <QList>
#include <QString>
#include <optional>

namespace plovik::test {

// One request as the test servers logged it.
struct LoggedRequest {
    QString path;                    // with the query
    std::optional<qint64> rangeFrom; // the first byte of a "bytes=N-" Range header
    qint64 bodyBytes = -1;           // nginx only: body bytes sent
};

// The request logs of the test servers, read again at every call. Tests tag their addresses
// with a query of their own and read only the lines that carry it.
class RequestLog {
public:
    static QList<LoggedRequest> nginx(const QString& tag);
    static QList<LoggedRequest> faultServer(const QString& tag);
};

// The first bytes of the ranged requests among requests, in ascending order.
QList<qint64> rangeStarts(const QList<LoggedRequest>& requests);

} // namespace plovik::test
