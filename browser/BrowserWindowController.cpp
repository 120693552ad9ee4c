/*
 * Runs a browser window whose downloads are caught and turned into records. A download arrives in
 * downloadRequested, starts at once as the engine's own transfer and is meanwhile probed on a
 * queue off the main thread. The answer returns to the main thread, where either that transfer or
 * a segmented one in its place goes to createRemoteFile, which ends a modal session or tells the
 * delegate. Pages that are not HTML take the same path, because the window asks the engine to
 * download them. The ended flag and the count of pending probes together decide when the
 * controller deletes itself.
 */
#include "browser/BrowserWindowController.h"

#include "browser/BrowserPage.h"
#include "browser/BrowserProfile.h"
#include "browser/BrowserView.h"
#include "browser/FolderButton.h"
#include "browser/WebEngineDownload.h"
#include "common/ErrorDomains.h"
#include "common/Log.h"
#include "common/MainThread.h"
#include "common/SerialQueue.h"
#include "engine/CURLRemoteFile.h"
#include "engine/CurlScout.h"
#include "platform/Bookmark.h"
#include "platform/SettingsKeys.h"
#include "platform/UserDefaults.h"

#include <QCloseEvent>
#include <QDir>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QStandardPaths>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWebEngineDownloadRequest>
#include <QWebEngineHistory>

namespace plovik {

namespace {

// A stored bookmark wins over the stored path. If it cannot be resolved the result is an empty
// URL, with no fallback to the path or the system's download folder.
QUrl defaultFolder(UserDefaults& defaults) {
    const QByteArray bookmark = defaults.data(SettingsKey::defaultDirectoryBookmark());
    if (!bookmark.isEmpty())
        return Bookmark::resolveData(bookmark, Bookmark::ResolutionWithSecurityScope).value_or(QUrl());
    QString path = defaults.string(SettingsKey::defaultDirectory());
    if (path.isEmpty())
        path = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    // absolutePath() drops a trailing slash, so "/data/in" and "/data/in/" both end up as
    // "/data/in/", a URL that names a directory.
    return QUrl::fromLocalFile(QDir(path).absolutePath() + QLatin1Char('/'));
}

// The engine reports a total of -1 while the size is unknown, and that value is passed on as it
// is.
BrowserResponse responseOf(const QWebEngineDownloadRequest& download) {
    return BrowserResponse{download.url(), download.totalBytes(), download.suggestedFileName(),
                           download.mimeType()};
}

Error interruptionError(const QWebEngineDownloadRequest& download) {
    return Error(ErrorDomain::plovik(), static_cast<qint64>(download.interruptReason()),
                 download.interruptReasonString());
}

} // namespace

// The flag given to the constructor only picks the layout; the session becomes modal in
// getDownloadFromURLInModal. The controller has no parent yet and deletes itself after its
// session.
BrowserWindowController* BrowserWindowController::createModal(BrowserWindowControllerDelegate* delegate,
                                                              UserDefaults& defaults) {
    return new BrowserWindowController(delegate, defaults, true);
}

BrowserWindowController* BrowserWindowController::createFreeSession(BrowserWindowControllerDelegate* delegate,
                                                                    UserDefaults& defaults) {
    return new BrowserWindowController(delegate, defaults, false);
}

// The guarded pointer is null both for a delegate that is no QObject and for one that has been
// destroyed. delegateIsObject_ keeps the two apart, so that createRemoteFile still calls the first
// and skips the second.
BrowserWindowController::BrowserWindowController(BrowserWindowControllerDelegate* delegate,
                                                 UserDefaults& defaults, bool modalLayout)
    : delegate_(delegate), defaults_(defaults), delegateObject_(dynamic_cast<QObject*>(delegate)),
      delegateIsObject_(delegateObject_ != nullptr) {
    directoryURL_ = defaultFolder(defaults);
    connections_ = defaults.integer(SettingsKey::defaultThreading());
    buildLayout(modalLayout);
}

void BrowserWindowController::buildLayout(bool modalLayout) {
    setObjectName(modalLayout ? QStringLiteral("BrowserModal") : QStringLiteral("Browser"));
    setWindowTitle(QStringLiteral("Browser"));
    if (!modalLayout)
        setWindowFlags(Qt::Window);
    resize(1000, 700);

    back_ = new QToolButton(this);
    back_->setArrowType(Qt::LeftArrow);
    back_->setToolTip(QStringLiteral("Back"));
    forward_ = new QToolButton(this);
    forward_->setArrowType(Qt::RightArrow);
    forward_->setToolTip(QStringLiteral("Forward"));
    back_->setEnabled(false);
    forward_->setEnabled(false);
    connect(back_, &QToolButton::clicked, this, [this] { clickNavigation(0); });
    connect(forward_, &QToolButton::clicked, this, [this] { clickNavigation(1); });

    location_ = new QLineEdit(this);
    location_->setObjectName(QStringLiteral("currentLocationLabel"));
    connect(location_, &QLineEdit::returnPressed, this, [this] {
        const QUrl typed = QUrl::fromUserInput(location_->text());
        if (typed.isValid())
            view_->load(typed);
    });

    folder_ = new FolderButton(this);
    folder_->setObjectName(QStringLiteral("folderField"));
    connect(folder_, &QPushButton::clicked, this, &BrowserWindowController::chooseFolder);
    // The constructor stored the folder before the button existed; setting it again here makes the
    // button show it.
    setDirectoryURL(directoryURL_);

    auto* top = new QHBoxLayout;
    top->addWidget(back_);
    top->addWidget(forward_);
    top->addWidget(location_, 3);
    top->addWidget(new QLabel(QStringLiteral("Save to:"), this));
    top->addWidget(folder_, 1);

    view_ = new BrowserView(this);
    // The page carries this controller, which is how the shared profile finds the window a
    // download belongs to. The view owns the page.
    page_ = new BrowserPage(BrowserProfile::shared().profile(), this, view_);
    view_->setPage(page_);
    connect(page_, &QWebEnginePage::loadFinished, this, &BrowserWindowController::loadFinished);
    connect(page_, &QWebEnginePage::urlChanged, this,
            [this](const QUrl& url) { location_->setText(url.toString()); });
    connect(page_, &QWebEnginePage::titleChanged, this, [this](const QString& title) {
        setWindowTitle(title.isEmpty() ? QStringLiteral("Browser") : title);
    });

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(view_, 1);
    if (modalLayout) {
        popOut_ = new QPushButton(QStringLiteral("Pop Out"), this);
        popOut_->setToolTip(QStringLiteral("Go on browsing in a window of its own"));
        cancel_ = new QPushButton(QStringLiteral("Cancel"), this);
        // Buttons in a QDialog are auto-default, so Enter in the address line could otherwise
        // click Pop Out or Cancel.
        popOut_->setAutoDefault(false);
        cancel_->setAutoDefault(false);
        connect(popOut_, &QPushButton::clicked, this, &BrowserWindowController::popOut);
        connect(cancel_, &QPushButton::clicked, this, &BrowserWindowController::cancelSession);
        auto* bottom = new QHBoxLayout;
        bottom->addWidget(
            new QLabel(QStringLiteral("Click the link to the file you want to download."), this), 1);
        bottom->addWidget(popOut_);
        bottom->addWidget(cancel_);
        layout->addLayout(bottom);
    }
}

// --- sessions ------------------------------------------------------------------------------------

void BrowserWindowController::getDownloadFromURLInModal(const QUrl& url, QWidget* parent) {
    initialURL_ = url;
    // From here on createRemoteFile treats the first record as the session's result instead of
    // calling the delegate.
    modal_ = true;
    // The Qt::Dialog flag keeps this a window of its own; setParent without flags would embed it
    // in the parent.
    if (parent)
        setParent(parent, Qt::Dialog);
    setWindowModality(Qt::WindowModal);
    loadInitialURL();
    // Returns at once; the outcome comes later through sessionEnded.
    open();
}

void BrowserWindowController::openURLInFreeSession(const QUrl& url) {
    initialURL_ = url;
    loadInitialURL();
    show();
    raise();
    activateWindow();
}

void BrowserWindowController::loadInitialURL() {
    view_->load(initialURL_);
}

void BrowserWindowController::endSession(quint64 reason) {
    // Only the first call counts. Closing the visible window gets here twice, because
    // QDialog::closeEvent calls reject(), which ends the session before closeEvent does so itself;
    // the signal must still go out once.
    if (std::exchange(ended_, true))
        return;
    if (modal_)
        hide();
    modalEndReason_ = reason;
    PKLogInfo("Browser session on {} ended for reason {}", initialURL_.toString(), reason);
    // Sent before the deletion is considered. As that deletion is deferred, directly connected
    // receivers can still query the controller.
    emit sessionEnded(reason, modallyDownloaded_);
    deleteWhenDone();
}

// Called when the session ends and after each probe's answer, so whichever comes last deletes the
// controller. Deferred, since the callers may still be inside this object's own event or signal
// handling.
void BrowserWindowController::deleteWhenDone() {
    if (ended_ && pendingProbes_ == 0)
        deleteLater();
}

void BrowserWindowController::closeEvent(QCloseEvent* event) {
    QDialog::closeEvent(event);
    endSession(Closed);
}

// Escape reaches a QDialog here without a close event, so the session has to end here too.
void BrowserWindowController::reject() {
    QDialog::reject();
    endSession(Closed);
}

void BrowserWindowController::cancelSession() {
    endSession(Closed);
}

// The free window gets the same delegate and the folder chosen here, and loads the session's
// initial address. This controller may live on hidden until its probes have answered;
// createRemoteFile then drops their records, because the modal session is over.
void BrowserWindowController::popOut() {
    BrowserWindowController* free = createFreeSession(delegate_, defaults_);
    free->setDirectoryURL(directoryURL_);
    free->openURLInFreeSession(initialURL_);
    endSession(PoppedOut);
}

// Segments other than 0 and 1 are ignored.
void BrowserWindowController::clickNavigation(int segment) {
    if (segment == 0)
        view_->back();
    else if (segment == 1)
        view_->forward();
}

void BrowserWindowController::setDirectoryURL(const QUrl& folder) {
    directoryURL_ = folder;
    folder_->setPath(folder.isEmpty() ? QStringLiteral("(no folder)") : folder.toLocalFile());
}

void BrowserWindowController::chooseFolder() {
    auto* panel = new QFileDialog(this, QStringLiteral("Choose the folder for downloads of this window"),
                                  directoryURL_.toLocalFile());
    panel->setFileMode(QFileDialog::Directory);
    panel->setOption(QFileDialog::ShowDirsOnly);
    panel->setAttribute(Qt::WA_DeleteOnClose);
    // The chosen path is turned into a bookmark and resolved again at once. If either step fails
    // the error is shown and the folder becomes empty; the earlier choice is not kept.
    connect(panel, &QFileDialog::fileSelected, this, [this](const QString& path) {
        Error error;
        const QByteArray bookmark =
            Bookmark::bookmarkData(QUrl::fromLocalFile(path), Bookmark::CreationWithSecurityScope, &error);
        std::optional<QUrl> resolved;
        if (!bookmark.isEmpty())
            resolved =
                Bookmark::resolveData(bookmark, Bookmark::ResolutionWithSecurityScope, nullptr, &error);
        if (!resolved)
            presentError(error);
        setDirectoryURL(resolved.value_or(QUrl()));
    });
    panel->setWindowModality(Qt::WindowModal);
    panel->open();
}

// A hidden window hands the box to its parent. An ended modal session can still report a failed
// takeover, and a box owned by the controller would vanish when the controller deletes itself
// right after.
void BrowserWindowController::presentError(const Error& error) {
    auto* box = new QMessageBox(QMessageBox::Warning, QStringLiteral("Plovik"), error.localizedDescription(),
                                QMessageBox::Ok, isVisible() ? this : parentWidget());
    box->setInformativeText(error.recoverySuggestion());
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
}

// --- what is shown -------------------------------------------------------------------------------

void BrowserWindowController::loadFinished(bool ok) {
    // Done for failed loads as well, so buttons and address match what the view holds; only a
    // successful load is checked for its type.
    back_->setEnabled(view_->history()->canGoBack());
    forward_->setEnabled(view_->history()->canGoForward());
    location_->setText(page_->url().toString());
    if (ok)
        downloadUnlessHTML();
}

void BrowserWindowController::returnToLastPage() {
    // The entry before may count as skipped for going back (a page left without a user's gesture),
    // so it is gone to directly.
    QWebEngineHistory* history = view_->history();
    // With the current entry at index 2 the view goes to entry 1. At index 0 there is nothing
    // before, so the last HTML page is loaded if there was one; otherwise the view stays.
    const int current = history->currentItemIndex();
    if (current > 0)
        history->goToItem(history->itemAt(current - 1));
    else if (!lastPage_.isEmpty())
        view_->load(lastPage_);
}

void BrowserWindowController::downloadUnlessHTML() {
    // The engine shows text, images and more itself: only HTML pages stay, anything else becomes
    // a download, and the view goes back to the page that led there.
    const QUrl shown = page_->url();
    // Addresses of other schemes, such as about:blank, stay in the view.
    if (shown.scheme() != QStringLiteral("http") && shown.scheme() != QStringLiteral("https") &&
        shown.scheme() != QStringLiteral("ftp"))
        return;
    // The answer comes later, when the user may already be elsewhere; it is dropped unless the
    // page still shows the address it was asked about.
    page_->runJavaScript(
        QStringLiteral("document.contentType"), [self = QPointer(this), shown](const QVariant& type) {
            // A page deleted with its window answers with nothing, from inside the window's
            // destruction (self is not yet null then, but no longer a controller).
            if (!type.isValid() || !self || self->page_->url() != shown)
                return;
            // An exact match: "image/png" is downloaded, and so is "application/xhtml+xml".
            if (type.toString() == QStringLiteral("text/html")) {
                self->lastPage_ = shown;
                return;
            }
            PKLogInfo("Downloading {} ({}) instead of showing it", shown.toString(), type.toString());
            // The view leaves the document only once the engine has handed the download on: a
            // download whose document is gone before it starts belongs to no page, and the engine
            // cannot name its page then.
            self->downloadingInsteadOfShowing_ = shown;
            // The request comes back through the profile to downloadRequested, which compares it
            // with the address just stored; that address must therefore be set first.
            self->page_->download(shown);
        });
}

// --- capture -------------------------------------------------------------------------------------

void BrowserWindowController::downloadRequested(QWebEngineDownloadRequest* download) {
    auto record =
        URLRemoteFile::create(std::make_shared<WebEngineDownload>(download), directoryURL_, initialURL_);
    // The server's response and the suggested name are noted before the record is asked for its
    // path and file name below.
    record->noteServerResponse(responseOf(*download));
    record->noteSuggestedFileName(download->suggestedFileName());
    downloadMappings_.insert(download, record);

    const QUrl destination = record->finalFilePath();
    // RemoveFilename cuts "/data/in/a.zip" to "/data/in/". The engine takes directory and name
    // only before the download is accepted.
    download->setDownloadDirectory(destination.adjusted(QUrl::RemoveFilename).toLocalFile());
    download->setDownloadFileName(record->fileName());
    PKLogInfo("Browser download of {} into {}", download->url().toString(), destination.toLocalFile());

    // The record is the connections' context: they end with it, and hold no reference to it.
    URLRemoteFile* noted = record.get();
    // The engine reports a running total, the record wants increments. Totals of 100, 250 and 250
    // add 100, then 150, then nothing. Should the total fall to 0 and rise to 50, the fall adds
    // nothing and the rise adds 50.
    auto received = std::make_shared<qint64>(0);
    connect(download, &QWebEngineDownloadRequest::receivedBytesChanged, noted, [download, noted, received] {
        const qint64 now = download->receivedBytes();
        if (now > *received)
            noted->noteBytesDownloaded(now - *received);
        *received = now;
    });
    // The size may become known only after the start, so the response is noted again with the new
    // total.
    connect(download, &QWebEngineDownloadRequest::totalBytesChanged, noted,
            [download, noted] { noted->noteServerResponse(responseOf(*download)); });
    connect(download, &QWebEngineDownloadRequest::stateChanged, noted,
            [download, noted](QWebEngineDownloadRequest::DownloadState state) {
                // A record that is no longer running keeps its state, whatever the engine still
                // reports about the transfer.
                if (noted->currentState() != RF_RUNNING)
                    return;
                if (state == QWebEngineDownloadRequest::DownloadCompleted)
                    noted->noteSucceeded();
                else if (state == QWebEngineDownloadRequest::DownloadInterrupted)
                    noted->noteFailedWithError(interruptionError(*download));
            });
    // Accepted only after the path is set and the signals are connected, so no progress or state
    // change is missed.
    download->accept();
    // Only the download that replaces a shown document sends the view back; one started by a link
    // on a page leaves that page in place.
    if (!downloadingInsteadOfShowing_.isEmpty() && download->url() == downloadingInsteadOfShowing_) {
        downloadingInsteadOfShowing_.clear();
        returnToLastPage();
    }
    // The browser's transfer already runs during the probe, so a failed probe costs it nothing.
    probeForUpgrade(record, download->url());
}

URLRemoteFilePtr BrowserWindowController::remoteFileForDL(QWebEngineDownloadRequest* download) const {
    return downloadMappings_.value(download);
}

SerialQueue& BrowserWindowController::upgradeQueue() {
    // One queue for the whole process, shared by all browser windows and created on first use.
    static SerialQueue queue("com.orrinlab.plovik2.upgradeQueue");
    return queue;
}

void BrowserWindowController::probeForUpgrade(const URLRemoteFilePtr& record, const QUrl& url) {
    // Without an address there is nothing to probe, so the browser's own record is handed on
    // directly.
    if (url.isEmpty()) {
        createRemoteFile(record);
        return;
    }
    // Counted before the work is queued, so that a session ending meanwhile does not delete the
    // controller; upgradeProbed counts it down.
    ++pendingProbes_;
    // Copied here because the queued work runs off the main thread and should not read the
    // controller's members there.
    const QUrl referer = initialURL_;
    upgradeQueue().async([self = QPointer(this), record, url, referer] {
        // Without credentials: a download behind a login the page took keeps its cookies.
        CurlScout scout(url);
        const Error failure = scout.runScoutAndGetErrorUsingAuth(nullptr, referer);
        // An HTML answer counts as a refusal: an address that gives the probe a sign-in page
        // instead of the file reports no error, yet must stay with the browser's session.
        const bool canUpgrade = !failure && !scout.isHTMLPage();
        if (failure)
            PKLogInfo("The browser keeps its download of {}: {}", url.toString(),
                      failure.localizedDescription());
        // The block captures locals by reference, which holds only because this call waits for it.
        // The controller may have been destroyed with its parent window, so it is checked on the
        // main thread, just before use.
        RunOnMainThreadSync([&] {
            if (self)
                self->upgradeProbed(record, url, canUpgrade);
        });
    });
}

void BrowserWindowController::upgradeProbed(const URLRemoteFilePtr& record, const QUrl& url,
                                            bool canUpgrade) {
    --pendingProbes_;
    if (!canUpgrade) {
        createRemoteFile(record);
    } else {
        // The browser's transfer is stopped and its files removed before the segmented one is
        // created for the same folder. If removal fails, the error is shown and neither record is
        // handed on.
        record->stop();
        Error error;
        record->removeFiles(&error);
        if (error) {
            presentError(error);
        } else {
            // Raised to at least 1 before the cast: a setting of 0 gives one connection, and -1
            // would otherwise turn into 18446744073709551615.
            auto curl = CURLRemoteFile::create(url, static_cast<quint64>(std::max<qint64>(connections_, 1)),
                                               directoryURL_);
            curl->setReferer(initialURL_);
            PKLogInfo("Segmented download takes over {}", url.toString());
            createRemoteFile(curl);
        }
    }
    // Needed when the session ended while this probe was still running, since endSession could not
    // delete the controller then.
    deleteWhenDone();
}

void BrowserWindowController::createRemoteFile(const RemoteFilePtr& file) {
    if (modal_) {
        // Several downloads of one modal session may be in probing at once; the first to answer is
        // the result and later ones are dropped.
        if (ended_)
            return;
        // Stored before the session ends, because endSession sends it along with the signal.
        modallyDownloaded_ = file;
        endSession(CapturedDownload);
        return;
    }
    // A delegate that is a QObject may be gone by now (the program is closing).
    if (delegate_ && (delegateObject_ || !delegateIsObject_))
        delegate_->browserDidCreateRemoteFile(*this, file);
}

} // namespace plovik
