#pragma once

#include "browser/BrowserWindowControllerDelegate.h"
#include "engine/URLRemoteFile.h"

#include <QDialog>
#include <QHash>
#include <QPointer>
#include <QUrl>

class QLineEdit;
class QPushButton;
class QToolButton;
class QWebEngineDownloadRequest;

namespace plovik {

class BrowserPage;
class BrowserView;
class FolderButton;
class SerialQueue;
class UserDefaults;

// A browser window in which the user clicks through a page to the file they wanted. Every
// download started in it becomes a record: first the browser's own transfer (URLRemoteFile),
// which the record a segmented download (CURLRemoteFile) replaces when a probe of its address on
// the upgrade queue finds a file the transfers can take over.
//
// A modal session (over the queue window) ends with its first caught download, a pop-out into a
// free window, or a close or cancel; a free session hands each download to its delegate and ends
// when its window closes. The controller deletes itself once its session has ended and no probe
// of its downloads is still running. Main thread only.
class BrowserWindowController : public QDialog {
    Q_OBJECT
public:
    // Why a session ended (the values of PKBrowserEndReason).
    enum EndReason : quint64 { Closed = 0, PoppedOut = 1, CapturedDownload = 2 };

    // Folder and connection count come from defaults ("DefaultDirectoryBookmark" or
    // "DefaultDirectory", "DefaultThreading").
    static BrowserWindowController* createModal(BrowserWindowControllerDelegate* delegate,
                                                UserDefaults& defaults);
    static BrowserWindowController* createFreeSession(BrowserWindowControllerDelegate* delegate,
                                                      UserDefaults& defaults);

    // Begins a modal session on url over parent.
    void getDownloadFromURLInModal(const QUrl& url, QWidget* parent);
    // Shows a free window on url in front of the others.
    void openURLInFreeSession(const QUrl& url);
    void endSession(quint64 reason);

    // The window's actions.
    void popOut();
    void cancelSession();
    // Segment 0 goes back, 1 forward.
    void clickNavigation(int segment);
    void chooseFolder();

    // Hands a caught record on: in a modal session it ends the session, in a free one it goes to
    // the delegate.
    void createRemoteFile(const RemoteFilePtr& file);
    URLRemoteFilePtr remoteFileForDL(QWebEngineDownloadRequest* download) const;
    // A download the page started (from the profile).
    void downloadRequested(QWebEngineDownloadRequest* download);

    bool isModal() const { return modal_; }
    bool sessionRunning() const { return !ended_; }
    QUrl directoryURL() const { return directoryURL_; }
    void setDirectoryURL(const QUrl& folder);
    qint64 connections() const { return connections_; }
    QUrl initialURL() const { return initialURL_; }
    quint64 modalEndReason() const { return modalEndReason_; }
    RemoteFilePtr modallyDownloadedRemoteFile() const { return modallyDownloaded_; }

    BrowserView* webView() const { return view_; }
    QLineEdit* currentLocationLabel() const { return location_; }
    QToolButton* backButton() const { return back_; }
    QToolButton* forwardButton() const { return forward_; }
    FolderButton* folderField() const { return folder_; }
    QPushButton* popOutButton() const { return popOut_; }
    QPushButton* cancelButton() const { return cancel_; }

signals:
    // The session ended; record is the download caught by a modal session, if any.
    void sessionEnded(quint64 reason, RemoteFilePtr record);

protected:
    void closeEvent(QCloseEvent* event) override;
    void reject() override;

private:
    BrowserWindowController(BrowserWindowControllerDelegate* delegate, UserDefaults& defaults,
                            bool modalLayout);
    void buildLayout(bool modalLayout);
    void loadInitialURL();
    void loadFinished(bool ok);
    // A page the engine shows that is no HTML page is downloaded instead.
    void downloadUnlessHTML();
    void returnToLastPage();
    void probeForUpgrade(const URLRemoteFilePtr& record, const QUrl& url);
    void upgradeProbed(const URLRemoteFilePtr& record, const QUrl& url, bool canUpgrade);
    void presentError(const Error& error);
    void deleteWhenDone();
    static SerialQueue& upgradeQueue();

    BrowserWindowControllerDelegate* delegate_;
    UserDefaults& defaults_;
    QPointer<QObject> delegateObject_;
    bool delegateIsObject_ = false;
    bool modal_ = false;
    bool ended_ = false;
    int pendingProbes_ = 0;
    QUrl directoryURL_;
    qint64 connections_ = 10;
    QUrl initialURL_;
    // The last HTML page shown, where the view returns after downloading what it would have shown.
    QUrl lastPage_;
    // What the view shows and downloads instead: it goes back once the engine hands on that download.
    QUrl downloadingInsteadOfShowing_;
    quint64 modalEndReason_ = Closed;
    RemoteFilePtr modallyDownloaded_;
    QHash<QWebEngineDownloadRequest*, URLRemoteFilePtr> downloadMappings_;

    BrowserPage* page_ = nullptr;
    BrowserView* view_ = nullptr;
    QLineEdit* location_ = nullptr;
    QToolButton* back_ = nullptr;
    QToolButton* forward_ = nullptr;
    FolderButton* folder_ = nullptr;
    QPushButton* popOut_ = nullptr;
    QPushButton* cancel_ = nullptr;
};

} // namespace plovik
