/*
 * Turns a list of cookies into one line of compact JSON and back. Writing and reading apply the
 * same expiry test with the caller's now, so a cookie that ran out while it lay in the file is
 * dropped on reading. A single entry that can't be used is turned into a nameless cookie and
 * skipped, so it doesn't cost the others; only a wrong outer shape fails the whole file. Nothing
 * is kept between calls.
 */
#include "cookies/CookieFileFormat.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <cerrno>

namespace plovik {

namespace {

const QLatin1StringView cookiesKey("cookies");

QString sameSiteName(QNetworkCookie::SameSite policy) {
    switch (policy) {
    case QNetworkCookie::SameSite::None:
        return QStringLiteral("None");
    case QNetworkCookie::SameSite::Lax:
        return QStringLiteral("Lax");
    case QNetworkCookie::SameSite::Strict:
        return QStringLiteral("Strict");
    // Gives the empty string, so encoded() leaves the key out; a missing key reads back as an
    // empty name and becomes Default again.
    case QNetworkCookie::SameSite::Default:
        break;
    }
    return {};
}

QNetworkCookie::SameSite sameSitePolicy(const QString& name) {
    if (name == QLatin1StringView("None"))
        return QNetworkCookie::SameSite::None;
    if (name == QLatin1StringView("Lax"))
        return QNetworkCookie::SameSite::Lax;
    if (name == QLatin1StringView("Strict"))
        return QNetworkCookie::SameSite::Strict;
    // The match is case-sensitive, so "lax" ends here too, as does a missing name.
    return QNetworkCookie::SameSite::Default;
}

QJsonObject encoded(const QNetworkCookie& cookie) {
    QJsonObject entry;
    entry.insert(QLatin1StringView("domain"), cookie.domain());
    // decoded() refuses a path that doesn't start with a slash, so an empty one written as it is
    // would lose the cookie on the next read.
    entry.insert(QLatin1StringView("path"), cookie.path().isEmpty() ? QStringLiteral("/") : cookie.path());
    // Names and values are raw bytes, which a JSON string can't hold as such. Percent-encoding
    // leaves plain ASCII, so the Latin-1 step loses nothing: "a b" is written as "a%20b".
    entry.insert(QLatin1StringView("name"), QString::fromLatin1(cookie.name().toPercentEncoding()));
    entry.insert(QLatin1StringView("value"), QString::fromLatin1(cookie.value().toPercentEncoding()));
    // JSON numbers are read as doubles, which hold whole milliseconds exactly up to 2^53;
    // 1700000000000 is far below that.
    entry.insert(QLatin1StringView("expires"),
                 static_cast<double>(cookie.expirationDate().toMSecsSinceEpoch()));
    entry.insert(QLatin1StringView("secure"), cookie.isSecure());
    entry.insert(QLatin1StringView("httpOnly"), cookie.isHttpOnly());
    if (const QString sameSite = sameSiteName(cookie.sameSitePolicy()); !sameSite.isEmpty())
        entry.insert(QLatin1StringView("sameSite"), sameSite);
    return entry;
}

// The cookie of one entry; a cookie without a name when the entry is not a whole cookie.
QNetworkCookie decoded(const QJsonValue& value) {
    // A value that is no object gives an empty one here; its fields then read as empty and the
    // check below turns it away.
    const QJsonObject entry = value.toObject();
    const QString domain = entry.value(QLatin1StringView("domain")).toString();
    const QString path = entry.value(QLatin1StringView("path")).toString();
    const QJsonValue expires = entry.value(QLatin1StringView("expires"));
    const QByteArray name =
        QByteArray::fromPercentEncoding(entry.value(QLatin1StringView("name")).toString().toLatin1());
    // These four fields are required. An empty value is allowed, and missing secure or httpOnly
    // flags read as false.
    if (domain.isEmpty() || domain == QLatin1StringView(".") || !path.startsWith(QLatin1Char('/')) ||
        !expires.isDouble() || name.isEmpty())
        return QNetworkCookie();
    QNetworkCookie cookie(
        name, QByteArray::fromPercentEncoding(entry.value(QLatin1StringView("value")).toString().toLatin1()));
    cookie.setDomain(domain);
    cookie.setPath(path);
    cookie.setExpirationDate(
        QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(expires.toDouble()), Qt::UTC));
    cookie.setSecure(entry.value(QLatin1StringView("secure")).toBool());
    cookie.setHttpOnly(entry.value(QLatin1StringView("httpOnly")).toBool());
    cookie.setSameSitePolicy(sameSitePolicy(entry.value(QLatin1StringView("sameSite")).toString()));
    return cookie;
}

} // namespace

bool CookieFileFormat::outlivesSession(const QNetworkCookie& cookie, const QDateTime& now) {
    // A cookie whose expiry equals now counts as expired.
    return !cookie.isSessionCookie() && cookie.expirationDate() > now;
}

QByteArray CookieFileFormat::encode(const QList<QNetworkCookie>& cookies, const QDateTime& now) {
    QJsonArray entries;
    for (const QNetworkCookie& cookie : cookies)
        if (outlivesSession(cookie, now) && !cookie.name().isEmpty() && !cookie.domain().isEmpty())
            entries.append(encoded(cookie));
    QJsonObject file;
    file.insert(cookiesKey, entries);
    return QJsonDocument(file).toJson(QJsonDocument::Compact) + '\n';
}

bool CookieFileFormat::decode(const QByteArray& bytes, const QDateTime& now, QList<QNetworkCookie>& cookies,
                              Error* error) {
    // Emptied before parsing, so a failed call leaves no cookies from an earlier one.
    cookies.clear();
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &parseError);
    // Bytes that don't parse give a null document, which is no object, so an empty file is refused
    // here while {"cookies":[]} passes with no cookies.
    if (!document.isObject() || !document.object().value(cookiesKey).isArray()) {
        setError(error, Error::posix(EINVAL, QStringLiteral("This is not a cookie file.")));
        return false;
    }
    for (const QJsonValue& entry : document.object().value(cookiesKey).toArray()) {
        const QNetworkCookie cookie = decoded(entry);
        if (!cookie.name().isEmpty() && outlivesSession(cookie, now))
            cookies.append(cookie);
    }
    return true;
}

} // namespace plovik
