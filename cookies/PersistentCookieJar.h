#pragma once

#include "common/CoalescedCall.h"
#include "common/Error.h"
#include "cookies/JarCookieSource.h"
#include "engine/PrivateFile.h"

#include <QNetworkCookie>
#include <QNetworkCookieJar>
#include <functional>

namespace plovik {

// The process's cookie jar kept in a private file (CookieFileFormat over PrivateFile): what it
// holds at start-up is read from the file, and each change of a cookie that outlives the session
// is written back at the next turn of the event loop. Session cookies stay in memory. Main thread
// only. Cookie values are never logged.
class PersistentCookieJar : public QNetworkCookieJar {
    Q_OBJECT
public:
    explicit PersistentCookieJar(QString filePath, QObject* parent = nullptr);
    ~PersistentCookieJar() override;

    // $XDG_DATA_HOME/plovik/cookies.json.
    static QString standardFilePath();
    // The jar of the program: read from the standard file and installed as the transfers' shared
    // cookie source (CookieHelper). Made on the first call, on the main thread; it lives with the process.
    static PersistentCookieJar& installStandard();

    const QString& filePath() const { return file_.path(); }
    // Every cookie held, session cookies too.
    QList<QNetworkCookie> cookies() const { return allCookies(); }

    // Replaces the jar's content with the file's cookies; a missing file gives an empty jar.
    bool load(Error* error = nullptr);
    // Writes the file now when a change is still unsaved.
    bool saveIfChanged(Error* error = nullptr);

    bool insertCookie(const QNetworkCookie& cookie) override;
    bool updateCookie(const QNetworkCookie& cookie) override;
    bool deleteCookie(const QNetworkCookie& cookie) override;

private:
    bool filed(const QNetworkCookie& cookie, const std::function<bool()>& change);
    void noteChanged(const QNetworkCookie& before, const QNetworkCookie& after);
    QNetworkCookie storedLike(const QNetworkCookie& cookie) const;
    void saveAtNextTurn();

    PrivateFile file_;
    CoalescedCall save_;
    JarCookieSource source_{*this};
    bool changed_ = false;
    bool filing_ = false;
};

} // namespace plovik
