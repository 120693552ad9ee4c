/*
 * Splits a call's text afresh on each question and turns a valid call into a notification. The
 * action is looked for only once the prefix is found, validity needs both, and dispatch posts only
 * after validity holds. The payload is read on its own, so a missing or broken one does not stop
 * the call.
 */
#include "APIDispatch.h"

#include "common/Error.h"
#include "common/ErrorDomains.h"
#include "common/PercentDecoding.h"
#include "platform/NotificationCenter.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace plovik {

namespace {

const QString& schemeSeparator() {
    static const QString separator = QStringLiteral("://");
    return separator;
}

} // namespace

QString APIDispatch::notificationNameForAction(const QString& action) {
    return QStringLiteral("API::") + action;
}

APIDispatch::APIDispatch(QString apiURL) : apiUrlString_(std::move(apiURL)) {}

std::optional<QString> APIDispatch::prefix() const {
    const QString url = apiUrlString();
    const qsizetype separator = url.indexOf(schemeSeparator());
    // A second "://" anywhere voids the call, so a link inside the JSON must have its own
    // percent-encoded.
    if (separator < 0 || url.indexOf(schemeSeparator(), separator + 1) >= 0)
        return std::nullopt;
    return url.left(separator);
}

std::optional<QString> APIDispatch::action() const {
    const QString url = apiUrlString();
    if (!prefix())
        return std::nullopt;
    const QString rest = url.mid(url.indexOf(schemeSeparator()) + schemeSeparator().size());
    return rest.section(u'/', 0, 0);
}

std::optional<QVariantMap> APIDispatch::payload() const {
    const QString url = apiUrlString();
    // A raw "/" inside the JSON would move this cut, leaving only the text after it to be parsed.
    const QString last = url.mid(url.lastIndexOf(u'/') + 1);
    const std::optional<QByteArray> json = strictPercentDecodedUTF8(last);
    if (!json)
        return std::nullopt;
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(*json, &parseError);
    if (parseError.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    return document.object().toVariantMap();
}

bool APIDispatch::isValidCall() const {
    return prefix() == QStringLiteral("plovik") && action().has_value();
}

bool APIDispatch::dispatch(Error* error) const {
    if (!isValidCall()) {
        setError(error, Error(ErrorDomain::plovik(), PlovikErrorCode::UnknownURLSchemeOrAPIFormat,
                              QStringLiteral(
                                  "Unrecognized API format. This version of plovik might be out of date.")));
        return false;
    }
    // The action is dereferenced without a test because isValidCall() has already required it.
    NotificationCenter::shared().post(notificationNameForAction(*action()), nullptr,
                                      payload().value_or(QVariantMap()));
    return true;
}

} // namespace plovik
