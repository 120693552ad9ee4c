#pragma once

#include <QString>
#include <QUrl>

class QNetworkCookieJar;

namespace plovik {

// Builds the Cookie header of a transfer from a cookie store.
class CookieHelper {
public:
    // "name=value;" for every cookie the jar holds for url, in the jar's order; "" for none.
    static QString combineCookiesForURL(const QUrl& url, const QNetworkCookieJar* cookieJar);
    // The jar's cookies for url as lines of libcurl's cookie file format, each bound to its own
    // domain and path: handed to libcurl's cookie engine, they follow no redirect to another host.
    static QList<QByteArray> cookieLinesForURL(const QUrl& url, const QNetworkCookieJar* cookieJar);

    // A message of libcurl's cookie engine with each cookie's value written as "****": the engine
    // names the cookies it takes with their values ("Added cookie id=\"...\" for domain ...").
    static QString withoutCookieValues(const QString& message);

    // The process-wide cookie store that transfers send cookies from (fed by the browser).
    // None until one is installed; the installer keeps ownership.
    static QNetworkCookieJar* sharedCookieJar();
    static void setSharedCookieJar(QNetworkCookieJar* jar);
};

} // namespace plovik
