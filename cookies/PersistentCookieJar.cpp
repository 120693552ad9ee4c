/*
 * Keeps cookies in memory through the base class and mirrors the lasting ones to a file.
 * Insertions, updates and deletions pass through filed(), which takes the stored cookie before and
 * after; when the base class reports success, noteChanged() decides whether the difference
 * concerns the file. If so it raises changed_ and requests a save, which ends in saveIfChanged().
 * changed_ therefore means that memory is ahead of the file.
 */
#include "cookies/PersistentCookieJar.h"

#include "common/Log.h"
#include "cookies/CookieFileFormat.h"
#include "engine/CookieHelper.h"

#include <QStandardPaths>

namespace plovik {

PersistentCookieJar::PersistentCookieJar(QString filePath, QObject* parent)
    : QNetworkCookieJar(parent), file_(std::move(filePath)), save_(this, [this] { saveAtNextTurn(); }) {}

PersistentCookieJar::~PersistentCookieJar() {
    // Catches a change whose requested save has not run yet.
    saveIfChanged();
}

QString PersistentCookieJar::standardFilePath() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
           QStringLiteral("/plovik/cookies.json");
}

PersistentCookieJar& PersistentCookieJar::installStandard() {
    // Built once and never deleted, so the source handed to CookieHelper stays valid. A failed
    // load still installs the jar, only empty.
    static PersistentCookieJar* jar = [] {
        auto* made = new PersistentCookieJar(standardFilePath());
        Error error;
        if (!made->load(&error))
            PKLogWarn("The saved cookies are not used: {}", error.localizedDescription());
        CookieHelper::setSharedCookieSource(&made->source_);
        return made;
    }();
    return *jar;
}

bool PersistentCookieJar::load(Error* error) {
    QByteArray bytes;
    bool exists = false;
    QList<QNetworkCookie> cookies;
    // A missing file skips the decoding and counts as a successful read of no cookies.
    const bool read =
        file_.read(bytes, exists, error) &&
        (!exists || CookieFileFormat::decode(bytes, QDateTime::currentDateTimeUtc(), cookies, error));
    // Runs after a failure too: the list is then empty, so the jar doesn't keep what it held
    // before. This call bypasses the overrides below, so loading requests no save.
    setAllCookies(cookies);
    changed_ = false;
    if (read)
        PKLogInfo("Read {} saved cookies", cookies.size());
    return read;
}

bool PersistentCookieJar::saveIfChanged(Error* error) {
    if (!changed_)
        return true;
    // Lowered for the write and raised again if it fails, so the next change or call tries again;
    // the failure itself requests no new save.
    changed_ = false;
    if (file_.replace(CookieFileFormat::encode(allCookies(), QDateTime::currentDateTimeUtc()), error))
        return true;
    changed_ = true;
    return false;
}

void PersistentCookieJar::saveAtNextTurn() {
    Error error;
    if (!saveIfChanged(&error))
        PKLogError("The cookies could not be saved: {}", error.localizedDescription());
}

// Compares name, domain and path but not the value, so it finds the cookie that the given one
// would replace. A nameless result means none is stored.
QNetworkCookie PersistentCookieJar::storedLike(const QNetworkCookie& cookie) const {
    for (const QNetworkCookie& stored : allCookies())
        if (stored.hasSameIdentifier(cookie))
            return stored;
    return QNetworkCookie();
}

void PersistentCookieJar::noteChanged(const QNetworkCookie& before, const QNetworkCookie& after) {
    const QDateTime now = QDateTime::currentDateTimeUtc();
    // Either side being saved matters: when a session cookie replaces a lasting one, wasSaved is
    // true and isSaved false, and the file must be written to drop the old one.
    const bool wasSaved = !before.name().isEmpty() && CookieFileFormat::outlivesSession(before, now);
    const bool isSaved = !after.name().isEmpty() && CookieFileFormat::outlivesSession(after, now);
    // A session cookie coming or going, or one written again as it was, leaves the file as it is.
    if (!wasSaved && !isSaved)
        return;
    if (wasSaved && isSaved && before == after)
        return;
    changed_ = true;
    save_.request();
}

bool PersistentCookieJar::insertCookie(const QNetworkCookie& cookie) {
    return filed(cookie, [&] { return QNetworkCookieJar::insertCookie(cookie); });
}

bool PersistentCookieJar::updateCookie(const QNetworkCookie& cookie) {
    return filed(cookie, [&] { return QNetworkCookieJar::updateCookie(cookie); });
}

bool PersistentCookieJar::deleteCookie(const QNetworkCookie& cookie) {
    return filed(cookie, [&] { return QNetworkCookieJar::deleteCookie(cookie); });
}

bool PersistentCookieJar::filed(const QNetworkCookie& cookie, const std::function<bool()>& change) {
    // The base class files an insertion or update through deleteCookie and insertCookie again:
    // only the outermost call compares.
    if (filing_)
        return change();
    filing_ = true;
    // Copied before the change runs, because the base class removes the old cookie when it files
    // the new one.
    const QNetworkCookie before = storedLike(cookie);
    const bool changed = change();
    const QNetworkCookie after = storedLike(cookie);
    filing_ = false;
    if (changed)
        noteChanged(before, after);
    return changed;
}

} // namespace plovik
