#pragma once

#include "engine/BrowserDownload.h"
#include "engine/RemoteFile.h"
#include "platform/ArchiveValue.h"

#include <memory>
#include <optional>

namespace plovik {

// A download that the embedded browser transfers itself, when no segmented download can take it
// over. The browser reports the response, the bytes, the destination name and the outcome; the
// record cannot be paused, resumed or recovered, and after a restart it can only send the user
// back to the page it came from (its readying fails as an HTML page).
class URLRemoteFile : public RemoteFile {
    Q_OBJECT
public:
    // A running record for a browser transfer into directory, caught on the page source.
    static std::shared_ptr<URLRemoteFile> create(std::shared_ptr<BrowserDownload> download,
                                                 const QUrl& directory, const QUrl& source);
    // The record of a saved queue: an object of class "URLRemoteFile" with "sourceURL"; none
    // without that key.
    static std::shared_ptr<URLRemoteFile> createWithArchive(const ArchiveValue& archived);
    ArchiveValue archive() const;
    static QString archiveClassName() { return QStringLiteral("URLRemoteFile"); }

    QUrl sourceURL() const;
    QUrl basePath() const;
    std::shared_ptr<BrowserDownload> browserDownload() const;
    std::optional<BrowserResponse> response() const;

    // Notes of the browser, on the main thread.
    void noteServerResponse(const BrowserResponse& response);
    void noteBytesDownloaded(qint64 bytes);
    void noteSuggestedFileName(const QString& name);
    void noteSucceeded();
    void noteFailedWithError(const Error& error);

    // RemoteFile
    bool saveProgress(Error* error = nullptr) override;
    // Deletes the file a record without an error wrote; always true, the deletion's failure is
    // handed out in error.
    bool removeFiles(Error* error = nullptr) override;
    bool moveBundleTo(const QUrl& folder, Error* error = nullptr) override;
    bool renameFinalFile(const QString& name, Error* error = nullptr) override;
    // The record itself: a browser transfer cannot be started again from here.
    std::shared_ptr<RemoteFile> copy() const override;
    QUrl finalFilePath() const override;
    QUrl bundlePath() const override { return {}; }

protected:
    bool doMakeReady(const PKAuthTokenPtr& token, Error* error) override;
    bool doDownload(Error* error) override;
    void onStop() override;

private:
    URLRemoteFile();
    static QString nameForSource(const QUrl& source);

    mutable std::mutex mutex_;
    QUrl sourceURL_;
    QUrl basePath_;
    std::shared_ptr<BrowserDownload> download_;
    std::optional<BrowserResponse> response_;
};

using URLRemoteFilePtr = std::shared_ptr<URLRemoteFile>;

} // namespace plovik
