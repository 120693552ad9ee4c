#pragma once

#include <QNetworkCookieJar>
#include <QObject>

class QWebEngineProfile;
class QWebEngineDownloadRequest;
class QNetworkCookie;

namespace plovik {

// The one browser profile of the process: kept in memory only, with the application's user
// agent, no built-in PDF viewer (such files become downloads), and its cookie store copied into
// the transfers' shared cookie jar (CookieHelper), so that a download taken over from a page
// carries the page's session. Downloads are handed to the browser window whose page started them.
class BrowserProfile : public QObject {
    Q_OBJECT
public:
    // Made on first use, on the main thread.
    static BrowserProfile& shared();

    QWebEngineProfile* profile() const { return profile_; }
    QNetworkCookieJar& cookieJar() { return jar_; }

private:
    BrowserProfile();
    ~BrowserProfile() override;
    void cookieAdded(const QNetworkCookie& cookie);
    void cookieRemoved(const QNetworkCookie& cookie);
    void downloadRequested(QWebEngineDownloadRequest* request);

    QWebEngineProfile* profile_ = nullptr;
    QNetworkCookieJar jar_;
};

} // namespace plovik
