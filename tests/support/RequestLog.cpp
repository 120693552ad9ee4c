/*
 * Turns the test servers' logs, one JSON object a line, into lists of requests and answers
 * questions about such lists. Both public readers go through one parser and differ only in which
 * log they open and which field holds the path. The functions at the end work on a list already
 * read, so several questions can be put to the same reading.
 */
#include "tests/support/RequestLog.h"

#include "tests/support/TestServers.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSet>
#include <algorithm>

namespace plovik::test {
namespace {

// Gives 100 for "bytes=100-199" and for "bytes=100-", but nothing for a suffix range such as
// "bytes=-500", which names no first byte. Of several ranges in one header only the first counts.
std::optional<qint64> firstByte(const QString& range) {
    static const QRegularExpression from(QStringLiteral("^bytes=(\\d+)-"));
    const QRegularExpressionMatch match = from.match(range);
    if (!match.hasMatch())
        return std::nullopt;
    return match.captured(1).toLongLong();
}

QList<LoggedRequest> read(const char* logKey, const char* pathField, const QString& tag) {
    QList<LoggedRequest> requests;
    QFile log(TestServers::value(logKey));
    if (!log.open(QIODevice::ReadOnly))
        return requests;
    while (!log.atEnd()) {
        // A line that is not a JSON object gives an empty object and so an empty path, which any
        // non-empty tag filters out.
        const QJsonObject line = QJsonDocument::fromJson(log.readLine()).object();
        const QString path = line.value(QLatin1String(pathField)).toString();
        if (!path.contains(tag))
            continue;
        LoggedRequest request;
        request.path = path;
        request.range = line.value(QStringLiteral("range")).toString();
        request.rangeFrom = firstByte(request.range);
        // The count may stand under either name. With neither, bodyBytes keeps its -1, which tells
        // "not logged" from an empty body of 0 bytes.
        if (line.contains(QStringLiteral("bytes")))
            request.bodyBytes = line.value(QStringLiteral("bytes")).toInteger();
        else if (line.contains(QStringLiteral("sent")))
            request.bodyBytes = line.value(QStringLiteral("sent")).toInteger();
        request.userAgent = line.value(QStringLiteral("user_agent")).toString();
        request.connection = line.value(QStringLiteral("connection")).toInteger(-1);
        request.protocol = line.value(QStringLiteral("protocol")).toString();
        request.tlsResumed = line.value(QStringLiteral("tls_resumed")).toString() == QLatin1String("r");
        request.cookie = line.value(QStringLiteral("cookie")).toString();
        request.host = line.value(QStringLiteral("host")).toString();
        requests.append(request);
    }
    return requests;
}

} // namespace

QList<LoggedRequest> RequestLog::nginx(const QString& tag) {
    return read("NGINX_ACCESS_LOG", "uri", tag);
}

QList<LoggedRequest> RequestLog::faultServer(const QString& tag) {
    return read("FAULT_LOG", "path", tag);
}

// Requests logged without a connection number carry -1 and so count together as one connection.
int connectionCount(const QList<LoggedRequest>& requests) {
    QSet<qint64> connections;
    for (const LoggedRequest& request : requests)
        connections.insert(request.connection);
    return static_cast<int>(connections.size());
}

QList<qint64> rangeStarts(const QList<LoggedRequest>& requests) {
    QList<qint64> starts;
    for (const LoggedRequest& request : requests)
        if (request.rangeFrom)
            starts.append(*request.rangeFrom);
    // Parallel requests reach the log in no fixed order, hence the sorting. Duplicates stay: 200,
    // 0, 200 becomes 0, 200, 200, so a range asked for twice can be seen.
    std::sort(starts.begin(), starts.end());
    return starts;
}

} // namespace plovik::test
