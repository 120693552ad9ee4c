/*
 * Fetches a small JSON document over HTTP, compares its build number with the running one and
 * offers the download page when it is newer. ensureLatestVersion() starts the request,
 * handleReply() rejects failed, non-JSON and oversized answers, and evaluate() judges the rest.
 * Each of these paths ends in one finished() signal carrying the outcome. The endpoint, running
 * build and timeout are read while the check runs, so the setters belong before its start.
 */
#include "shell/versioncheck/VersionCheck.h"

#include "common/Log.h"
#include "platform/UserDefaults.h"
#include "shell/BundleVersion.h"
#include "shell/NewVersionPresenter.h"
#include "shell/ShellDefaults.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <cmath>
#include <limits>

namespace plovik {

namespace {

bool isJSONContentType(const QVariant& header) {
    // Parameters are cut off first, so "application/json; charset=utf-8" is accepted.
    const QString type = header.toString().section(u';', 0, 0).trimmed().toLower();
    return type == u"application/json" || type == u"text/json" || type == u"text/javascript";
}

// Converting a double outside the target's range is undefined in C++, so such values are clamped
// and NaN becomes 0 before the cast. For example, 3e9 gives 2147483647 and 12.9 gives 12.
qint32 truncatedToInt32(double number) {
    if (std::isnan(number))
        return 0;
    if (number >= double(std::numeric_limits<qint32>::max()))
        return std::numeric_limits<qint32>::max();
    if (number <= double(std::numeric_limits<qint32>::min()))
        return std::numeric_limits<qint32>::min();
    return qint32(number);
}

} // namespace

VersionCheck::VersionCheck(NewVersionPresenter& presenter, QObject* parent)
    : QObject(parent), presenter_(presenter), network_(new QNetworkAccessManager(this)),
      endpoint_(UserDefaults::standard().string(ShellDefaults::versionCheckURLKey())),
      runningBuild_(BundleVersion::current()) {}

VersionCheck::~VersionCheck() = default;

void VersionCheck::ensureLatestVersion() {
    QNetworkRequest request(endpoint_);
    request.setRawHeader("Accept", "application/json");
    request.setTransferTimeout(int(timeout_.count()));
    QNetworkReply* reply = network_->get(request);
    // Stops an oversized download early. The abort makes the reply finish with an error, so
    // handleReply() still runs and reports RequestFailed; a transfer timeout ends the same way.
    connect(reply, &QNetworkReply::downloadProgress, reply, [reply](qint64 received, qint64) {
        if (received > maximumAnswerSize)
            reply->abort();
    });
    // With this object as the context, the handler is dropped if the object is destroyed first.
    connect(reply, &QNetworkReply::finished, this, [this, reply] { handleReply(reply); });
}

void VersionCheck::handleReply(QNetworkReply* reply) {
    reply->deleteLater();
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // Without an HTTP response the status attribute is empty and reads as 0, which is outside the
    // accepted range.
    if (reply->error() != QNetworkReply::NoError || status < 200 || status > 299) {
        PKLogInfo("Version check failed: {} (HTTP status {})", reply->errorString(), status);
        emit finished(Outcome::RequestFailed);
        return;
    }
    if (!isJSONContentType(reply->header(QNetworkRequest::ContentTypeHeader))) {
        PKLogInfo("Version check answered {}, not JSON",
                  reply->header(QNetworkRequest::ContentTypeHeader).toString());
        emit finished(Outcome::NotJSON);
        return;
    }
    // Asking for one byte more than the limit tells a body of exactly 1048576 bytes, which passes,
    // from a larger one.
    const QByteArray body = reply->read(maximumAnswerSize + 1);
    if (body.size() > maximumAnswerSize) {
        PKLogInfo("Version check answer is too large");
        emit finished(Outcome::RequestFailed);
        return;
    }
    emit finished(evaluate(body));
}

VersionCheck::Outcome VersionCheck::evaluate(const QByteArray& body) {
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(body, &parseError);
    if (parseError.error != QJsonParseError::NoError) {
        PKLogInfo("Version check answer is no JSON: {}", parseError.errorString());
        return Outcome::NotJSON;
    }
    const QVariantMap answer = document.object().toVariantMap();
    const std::optional<qint32> newest = buildNumber(answer.value(QStringLiteral("build")));
    // For a JSON array, object() gives an empty object, so the lookup above is harmless and the
    // array is turned away here. An unknown running build also ends the check.
    if (!document.isObject() || !newest || !runningBuild_) {
        PKLogInfo("Version check answer holds no build to compare");
        return Outcome::NoBuild;
    }
    // Equal builds count as up to date. With build 120 running, an answer of 120.9 is cut to 120
    // and shows nothing, while 121 brings the alert.
    if (BundleVersion::intValue(*runningBuild_) >= *newest)
        return Outcome::UpToDate;
    PKLogInfo("Build {} is available (running {})", *newest, *runningBuild_);
    alertNewVersion(answer);
    return Outcome::NewerBuild;
}

std::optional<qint32> VersionCheck::buildNumber(const QVariant& build) {
    switch (build.typeId()) {
    case QMetaType::QString:
        return BundleVersion::intValue(build.toString());
    case QMetaType::Double:
        return truncatedToInt32(build.toDouble());
    // Whole numbers in a parsed document arrive as LongLong; the detour through double clamps them
    // like the fractional ones.
    case QMetaType::LongLong:
    case QMetaType::Int:
        return truncatedToInt32(double(build.toLongLong()));
    default:
        return std::nullopt;
    }
}

void VersionCheck::alertNewVersion(const QVariantMap& document) {
    const QVariant info = document.value(QStringLiteral("info"));
    const NewVersionAlert alert{
        QStringLiteral("New Version Available"),
        info.typeId() == QMetaType::QString ? info.toString() : QString(),
        QStringLiteral("Get Latest Version"),
        QStringLiteral("Not Now"),
    };
    const QVariant address = document.value(QStringLiteral("url"));
    // The callback captures the presenter and not this object, so it can run after the check is
    // gone, but the presenter must still exist then.
    NewVersionPresenter* presenter = &presenter_;
    presenter_.showNewVersionAlert(alert, [presenter, address](bool getLatest) {
        if (!getLatest)
            return;
        // An address that is missing or no text becomes an empty URL, which is invalid and ends in
        // the warning below.
        const QUrl page(address.typeId() == QMetaType::QString ? address.toString() : QString(),
                        QUrl::StrictMode);
        // The answer comes from the network: only a web page is opened, never a file or another
        // program's scheme.
        if (!page.isValid() || (page.scheme() != u"https" && page.scheme() != u"http") ||
            page.host().isEmpty()) {
            PKLogWarn("Version check gave no web page to open: {}", page);
            return;
        }
        presenter->openURL(page);
    });
}

} // namespace plovik
