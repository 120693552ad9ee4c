#pragma once

#include "common/Error.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QNetworkCookie>

namespace plovik {

// The cookie jar on disk: a JSON object whose "cookies" array holds one object per cookie with
// its domain (a leading dot for the domain and its sub-domains, none for one host), path,
// percent-encoded name and value, expiry in milliseconds since the epoch, and its secure,
// HTTP-only and same-site attributes. Only cookies that outlive the program are written: those
// without an expiry end with the session, and those expired by now are dropped either way.
class CookieFileFormat {
public:
    static QByteArray encode(const QList<QNetworkCookie>& cookies, const QDateTime& now);
    // The cookies of a file, less those expired by now and entries that are not whole cookies;
    // an error when the bytes are not such a file at all.
    static bool decode(const QByteArray& bytes, const QDateTime& now, QList<QNetworkCookie>& cookies,
                       Error* error = nullptr);

    // Whether the cookie belongs in the file at now.
    static bool outlivesSession(const QNetworkCookie& cookie, const QDateTime& now);
};

} // namespace plovik
