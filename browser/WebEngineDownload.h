/*
 * Adapts an engine download request to the interface a record uses, without owning the request.
 */
#pragma once

#include "engine/BrowserDownload.h"

#include <QPointer>
#include <QWebEngineDownloadRequest>

namespace plovik {

// The browser engine's download behind the record's BrowserDownload.
class WebEngineDownload : public BrowserDownload {
public:
    explicit WebEngineDownload(QWebEngineDownloadRequest* request) : request_(request) {}

    QUrl requestURL() const override { return request_ ? request_->url() : QUrl(); }
    void cancel() override {
        if (request_ && !request_->isFinished())
            request_->cancel();
    }
    QWebEngineDownloadRequest* request() const { return request_; }

private:
    // Becomes null when the request is deleted; from then on requestURL() gives an empty address
    // and cancel() does nothing.
    QPointer<QWebEngineDownloadRequest> request_;
};

} // namespace plovik
