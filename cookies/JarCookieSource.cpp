#include "cookies/JarCookieSource.h"

#include <QDateTime>
#include <QNetworkCookie>
#include <QNetworkCookieJar>

namespace plovik {

namespace {

// Tabs and line ends would split a line of the cookie file format.
QByteArray cleanField(const QByteArray& field) {
    QByteArray cleaned = field;
    for (char& c : cleaned)
        if (c == '\t' || c == '\r' || c == '\n')
            c = ' ';
    return cleaned;
}

} // namespace

QList<QByteArray> JarCookieSource::cookieLinesForURL(const QUrl& url) const {
    QList<QByteArray> lines;
    for (const QNetworkCookie& cookie : jar_.cookiesForUrl(url)) {
        // As in the jar: a domain with a leading dot covers its sub-domains, any other belongs to
        // that one host (the jar gives a cookie without a domain the host it came from).
        const QByteArray domain = (cookie.domain().isEmpty() ? url.host() : cookie.domain()).toUtf8();
        const bool wholeDomain = domain.startsWith('.');
        const QByteArray path = cookie.path().isEmpty() ? QByteArray("/") : cookie.path().toUtf8();
        const qint64 expiry = cookie.isSessionCookie() ? 0 : cookie.expirationDate().toSecsSinceEpoch();
        lines.append(cleanField(domain) + '\t' + (wholeDomain ? "TRUE" : "FALSE") + '\t' + cleanField(path) +
                     '\t' + (cookie.isSecure() ? "TRUE" : "FALSE") + '\t' + QByteArray::number(expiry) +
                     '\t' + cleanField(cookie.name()) + '\t' + cleanField(cookie.value()));
    }
    return lines;
}

QString JarCookieSource::combinedCookiesForURL(const QUrl& url) const {
    QString combined;
    for (const QNetworkCookie& cookie : jar_.cookiesForUrl(url))
        combined +=
            QStringLiteral("%1=%2;").arg(QString::fromUtf8(cookie.name()), QString::fromUtf8(cookie.value()));
    return combined;
}

} // namespace plovik
