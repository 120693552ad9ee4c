#pragma once

#include "engine/CookieSource.h"

#include <QString>

class QNetworkCookieJar;

namespace plovik {

// A cookie jar as the transfers' cookie source: the jar decides which of its cookies belong to
// an address (domain, path, secure), as it does for the browser. The jar outlives the source.
class JarCookieSource : public CookieSource {
public:
    explicit JarCookieSource(const QNetworkCookieJar& jar) : jar_(jar) {}

    // The jar's cookies for url, each bound to its own domain and path: handed to libcurl's
    // cookie engine, they follow no redirect to another host.
    QList<QByteArray> cookieLinesForURL(const QUrl& url) const override;
    // "name=value;" for every cookie the jar holds for url, in the jar's order; "" for none.
    QString combinedCookiesForURL(const QUrl& url) const;

private:
    const QNetworkCookieJar& jar_;
};

} // namespace plovik
