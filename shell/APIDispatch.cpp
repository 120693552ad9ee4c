#include "APIDispatch.h"

#include "common/Error.h"
#include "common/ErrorDomains.h"
#include "platform/NotificationCenter.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QStringDecoder>

namespace plovik {

namespace {

const QString& schemeSeparator() {
    static const QString separator = QStringLiteral("://");
    return separator;
}

int hexValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Every percent escape replaced by its byte; none when a "%" is not followed by two hexadecimal
// digits or the bytes are not UTF-8.
std::optional<QByteArray> percentDecodedUTF8(const QString& text) {
    const QByteArray utf8 = text.toUtf8();
    QByteArray bytes;
    bytes.reserve(utf8.size());
    for (qsizetype i = 0; i < utf8.size(); ++i) {
        if (utf8[i] != '%') {
            bytes.append(utf8[i]);
            continue;
        }
        const int high = i + 1 < utf8.size() ? hexValue(utf8[i + 1]) : -1;
        const int low = i + 2 < utf8.size() ? hexValue(utf8[i + 2]) : -1;
        if (high < 0 || low < 0)
            return std::nullopt;
        bytes.append(static_cast<char>(high * 16 + low));
        i += 2;
    }
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString check = decoder(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return bytes;
}

} // namespace

QString APIDispatch::notificationNameForAction(const QString& action) {
    return QStringLiteral("API::") + action;
}

APIDispatch::APIDispatch(QString apiURL) : apiUrlString_(std::move(apiURL)) {}

std::optional<QString> APIDispatch::prefix() const {
    const QString url = apiUrlString();
    const qsizetype separator = url.indexOf(schemeSeparator());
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
    const QString last = url.mid(url.lastIndexOf(u'/') + 1);
    const std::optional<QByteArray> json = percentDecodedUTF8(last);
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
    NotificationCenter::shared().post(notificationNameForAction(*action()), nullptr,
                                      payload().value_or(QVariantMap()));
    return true;
}

} // namespace plovik
