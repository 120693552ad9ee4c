/*
 * Builds error values from a domain, a code and optional texts, and picks the sentence a user
 * reads, from the given description down to a generic one.
 */
#include "Error.h"

#include "ErrorDomains.h"

#include <cstring>

namespace plovik {

Error::Error(QString domain, qint64 code, QString description, QString recoverySuggestion,
             QVariantMap userInfo)
    : domain_(std::move(domain)), code_(code), description_(std::move(description)),
      recoverySuggestion_(std::move(recoverySuggestion)), userInfo_(std::move(userInfo)) {}

Error Error::posix(int code, QString description) {
    return Error(ErrorDomain::posix(), code, std::move(description));
}

QString Error::localizedDescription() const {
    if (!description_.isEmpty())
        return description_;
    // Reached only without a description; the text is copied at once because strerror may reuse
    // its buffer.
    if (domain_ == ErrorDomain::posix())
        return QString::fromLocal8Bit(std::strerror(static_cast<int>(code_)));
    return QStringLiteral("The operation couldn't be completed. (%1 error %2.)").arg(domain_).arg(code_);
}

// Changes this object and returns it, so calls can be chained.
Error& Error::withRecoverySuggestion(QString suggestion) {
    recoverySuggestion_ = std::move(suggestion);
    return *this;
}

Error& Error::withUserInfo(const QString& key, const QVariant& value) {
    userInfo_.insert(key, value);
    return *this;
}

// userInfo_ is not compared: errors differing only there are equal.
bool Error::operator==(const Error& other) const {
    return domain_ == other.domain_ && code_ == other.code_ && description_ == other.description_ &&
           recoverySuggestion_ == other.recoverySuggestion_;
}

} // namespace plovik
