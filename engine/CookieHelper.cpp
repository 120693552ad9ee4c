#include "engine/CookieHelper.h"

#include <QNetworkCookie>
#include <QNetworkCookieJar>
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

QNetworkCookieJar* CookieHelper::sharedCookieJar() {
    return sharedJar.load();
}

void CookieHelper::setSharedCookieJar(QNetworkCookieJar* jar) {
    sharedJar.store(jar);
}

} // namespace plovik
