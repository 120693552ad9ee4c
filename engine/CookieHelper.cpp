#include "engine/CookieHelper.h"

#include <QDateTime>
#include <QNetworkCookie>
#include <QNetworkCookieJar>
#include <QRegularExpression>
#include <atomic>

namespace plovik {

namespace {
std::atomic<QNetworkCookieJar*> sharedJar{nullptr};
}

QString CookieHelper::combineCookiesForURL(const QUrl& url, const QNetworkCookieJar* cookieJar) {
    QString combined;
    if (!cookieJar)
        return combined;
    for (const QNetworkCookie& cookie : cookieJar->cookiesForUrl(url))
        combined +=
            QStringLiteral("%1=%2;").arg(QString::fromUtf8(cookie.name()), QString::fromUtf8(cookie.value()));
    return combined;
}

QList<QByteArray> CookieHelper::cookieLinesForURL(const QUrl& url, const QNetworkCookieJar* cookieJar) {
    QList<QByteArray> lines;
    if (!cookieJar)
        return lines;
    const auto clean = [](const QByteArray& field) {
        QByteArray cleaned = field;
        for (char& c : cleaned)
            if (c == '\t' || c == '\r' || c == '\n')
                c = ' ';
        return cleaned;
    };
    for (const QNetworkCookie& cookie : cookieJar->cookiesForUrl(url)) {
        // As in the jar: a domain with a leading dot covers its sub-domains, any other belongs to
        // that one host (the jar gives a cookie without a domain the host it came from).
        const QByteArray domain = (cookie.domain().isEmpty() ? url.host() : cookie.domain()).toUtf8();
        const bool wholeDomain = domain.startsWith('.');
        const QByteArray path = cookie.path().isEmpty() ? QByteArray("/") : cookie.path().toUtf8();
        const qint64 expiry = cookie.isSessionCookie() ? 0 : cookie.expirationDate().toSecsSinceEpoch();
        lines.append(clean(domain) + '\t' + (wholeDomain ? "TRUE" : "FALSE") + '\t' + clean(path) + '\t' +
                     (cookie.isSecure() ? "TRUE" : "FALSE") + '\t' + QByteArray::number(expiry) + '\t' +
                     clean(cookie.name()) + '\t' + clean(cookie.value()));
    }
    return lines;
}

QString CookieHelper::withoutCookieValues(const QString& message) {
    static const QRegularExpression value(QStringLiteral(R"((cookie [^=\s]*)=".*"( for domain ))"));
    QString masked = message;
    return masked.replace(value, QStringLiteral(R"(\1="****"\2)"));
}

QNetworkCookieJar* CookieHelper::sharedCookieJar() {
    return sharedJar.load();
}

void CookieHelper::setSharedCookieJar(QNetworkCookieJar* jar) {
    sharedJar.store(jar);
}

} // namespace plovik
