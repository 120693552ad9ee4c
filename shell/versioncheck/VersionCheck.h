#pragma once

#include <QObject>
#include <QUrl>
#include <QVariant>
#include <QVariantMap>
#include <chrono>
#include <optional>

class QNetworkAccessManager;
class QNetworkReply;

namespace plovik {

class NewVersionPresenter;

// Asks the version-check endpoint, once per launch, for the newest build: a JSON object with
// "build" (a number, or text holding one), "info" and "url". When the running build is older,
// the presenter offers the download page. The request runs in the background; its answer is
// handled on the thread of this object (the main thread). A failed, strange or oversized answer
// shows nothing and is only logged.
class VersionCheck : public QObject {
    Q_OBJECT
public:
    enum class Outcome { RequestFailed, NotJSON, NoBuild, UpToDate, NewerBuild };
    Q_ENUM(Outcome)

    // The endpoint is the setting "VersionCheckURL" and the running build BundleVersion's.
    explicit VersionCheck(NewVersionPresenter& presenter, QObject* parent = nullptr);
    ~VersionCheck() override;

    void setEndpoint(const QUrl& endpoint) { endpoint_ = endpoint; }
    void setRunningBuild(std::optional<QString> build) { runningBuild_ = std::move(build); }
    void setTimeout(std::chrono::milliseconds timeout) { timeout_ = timeout; }

    // Starts the check and returns at once.
    void ensureLatestVersion();
    // Shows the alert for a version-check document; opens its "url" when the first button is
    // chosen and it is a web address.
    void alertNewVersion(const QVariantMap& document);

    // The integer value of "build": a number (truncated) or the integer a text begins with;
    // none for anything else.
    static std::optional<qint32> buildNumber(const QVariant& build);
    // What an answer body of the endpoint comes to; shows the alert when it names a newer build.
    Outcome evaluate(const QByteArray& body);
    // The answer bodies larger than this are dropped.
    static constexpr qint64 maximumAnswerSize = 1 << 20;

signals:
    void finished(plovik::VersionCheck::Outcome outcome);

private:
    void handleReply(QNetworkReply* reply);

    NewVersionPresenter& presenter_;
    QNetworkAccessManager* network_;
    QUrl endpoint_;
    std::optional<QString> runningBuild_;
    std::chrono::milliseconds timeout_{std::chrono::seconds(30)};
};

} // namespace plovik
