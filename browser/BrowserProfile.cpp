#include "browser/BrowserProfile.h"

#include "browser/BrowserEngineSetup.h"
#include "browser/BrowserPage.h"
#include "browser/BrowserWindowController.h"
#include "common/Log.h"
#include "cookies/PersistentCookieJar.h"
#include "engine/PKUserAgent.h"

#include <QCoreApplication>
#include <QNetworkCookie>
#include <QWebEngineCookieStore>
#include <QWebEngineDownloadRequest>
#include <QWebEngineProfile>
#include <QWebEngineSettings>

namespace plovik {

BrowserProfile& BrowserProfile::shared() {
    // Parented to the application, so that the profile goes before the engine shuts down.
    static BrowserProfile* instance = new BrowserProfile();
    return *instance;
}

BrowserProfile::BrowserProfile() : QObject(QCoreApplication::instance()) {
    if (BrowserEngineSetup::sandboxDisabled())
        PKLogWarn("Running as root: the browser engine's sandbox is turned off");
    profile_ = new QWebEngineProfile(this);
    const QString agent = PKUserAgent::effectiveUserAgent();
    if (!agent.isEmpty())
        profile_->setHttpUserAgent(agent);
    profile_->settings()->setAttribute(QWebEngineSettings::PdfViewerEnabled, false);
    profile_->settings()->setAttribute(QWebEngineSettings::PluginsEnabled, false);
    // Made here if the program has not installed it at launch already.
    jar_ = &PersistentCookieJar::installStandard();
    QWebEngineCookieStore* store = profile_->cookieStore();
    connect(store, &QWebEngineCookieStore::cookieAdded, this, &BrowserProfile::cookieAdded);
    connect(store, &QWebEngineCookieStore::cookieRemoved, this, &BrowserProfile::cookieRemoved);
    restoreCookies();
    store->loadAllCookies();
    connect(profile_, &QWebEngineProfile::downloadRequested, this, &BrowserProfile::downloadRequested);
}

void BrowserProfile::restoreCookies() {
    QWebEngineCookieStore* store = profile_->cookieStore();
    for (QNetworkCookie cookie : jar_->cookies()) {
        if (cookie.domain().startsWith(QLatin1Char('.'))) {
            store->setCookie(cookie);
            continue;
        }
        // A cookie of one host: given as set by that host, without a Domain attribute, which
        // would widen it to the host's sub-domains.
        QUrl origin;
        origin.setScheme(cookie.isSecure() ? QStringLiteral("https") : QStringLiteral("http"));
        origin.setHost(cookie.domain());
        origin.setPath(cookie.path().isEmpty() ? QStringLiteral("/") : cookie.path());
        cookie.setDomain(QString());
        store->setCookie(cookie, origin);
    }
}

void BrowserProfile::cookieAdded(const QNetworkCookie& cookie) {
    jar_->insertCookie(cookie);
}

void BrowserProfile::cookieRemoved(const QNetworkCookie& cookie) {
    jar_->deleteCookie(cookie);
}

void BrowserProfile::downloadRequested(QWebEngineDownloadRequest* request) {
    auto* page = qobject_cast<BrowserPage*>(request->page());
    BrowserWindowController* controller = page ? page->controller() : nullptr;
    if (!controller) {
        // A page whose window is gone: not accepted, the engine drops it.
        PKLogInfo("Ignoring a download of a closed browser window: {}", request->url().toString());
        return;
    }
    controller->downloadRequested(request);
}

} // namespace plovik
