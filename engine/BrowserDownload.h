#pragma once

#include <QString>
#include <QUrl>

namespace plovik {

// A transfer that the embedded browser runs itself. The record of such a download (URLRemoteFile)
// sees it only through this, so that the list, the scheduler and the saved queue build without
// the browser engine.
class BrowserDownload {
public:
    virtual ~BrowserDownload() = default;
    // The address the transfer asked for (after redirects).
    virtual QUrl requestURL() const = 0;
    // Ends the transfer; the engine removes what it wrote for it. Main thread.
    virtual void cancel() = 0;
};

// What the browser learnt of the server's answer to a download.
struct BrowserResponse {
    QUrl url;
    // -1 when the server did not say.
    qint64 expectedContentLength = -1;
    QString suggestedFilename;
    QString mimeType;
};

} // namespace plovik
