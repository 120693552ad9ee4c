#pragma once

#include "cookies/PersistentCookieJar.h"

#include <QObject>

class QWebEngineProfile;
class QWebEngineDownloadRequest;
class QNetworkCookie;

namespace plovik {

// The one browser profile of the process: the engine itself keeps nothing on disk; with the
// application's user agent, no built-in PDF viewer (such files become downloads), and its cookie
// store kept in step with the transfers' shared cookie jar (CookieHelper): it starts with the
// jar's cookies (those the program saved), and each cookie the engine sets or removes is set or
// removed in the jar, so that a download taken over from a page carries the page's session.
// Downloads are handed to the browser window whose page started them.
class BrowserProfile : public QObject {
    Q_OBJECT
public:
    // Made on first use, on the main thread.
    static BrowserProfile& shared();

    QWebEngineProfile* profile() const { return profile_; }
    PersistentCookieJar& cookieJar() { return *jar_; }

private:
    BrowserProfile();
    void restoreCookies();
    void cookieAdded(const QNetworkCookie& cookie);
    void cookieRemoved(const QNetworkCookie& cookie);
    void downloadRequested(QWebEngineDownloadRequest* request);

    QWebEngineProfile* profile_ = nullptr;
    PersistentCookieJar* jar_ = nullptr;
};

} // namespace plovik
