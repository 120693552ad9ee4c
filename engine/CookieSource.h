#pragma once

#include <QByteArray>
#include <QList>
#include <QUrl>

namespace plovik {

// Where transfers take the cookies of a request from. The engine only hands the lines on to
// libcurl's cookie engine; which cookies belong to an address is the source's to decide.
class CookieSource {
public:
    virtual ~CookieSource() = default;
    // The cookies for url as lines of libcurl's cookie file format, each bound to its own domain
    // and path. Asked on the main thread.
    virtual QList<QByteArray> cookieLinesForURL(const QUrl& url) const = 0;
};

} // namespace plovik
