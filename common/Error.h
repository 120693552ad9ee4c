#pragma once

#include <QString>
#include <QVariantMap>

namespace plovik {

// A failure as a value: which subsystem it comes from (domain), its code within
// that domain, and the texts a user is shown. A default-constructed Error means
// "no error".
class Error {
public:
    Error() = default;
    Error(QString domain, qint64 code, QString description = {}, QString recoverySuggestion = {},
          QVariantMap userInfo = {});

    // An error of the POSIX domain (errno values), optionally with a description.
    static Error posix(int code, QString description = {});

    bool isNull() const { return domain_.isEmpty(); }
    explicit operator bool() const { return !isNull(); }

    const QString& domain() const { return domain_; }
    qint64 code() const { return code_; }
    const QString& description() const { return description_; }
    const QString& recoverySuggestion() const { return recoverySuggestion_; }
    const QVariantMap& userInfo() const { return userInfo_; }

    // The description, or a generic text naming domain and code when there is none.
    QString localizedDescription() const;
    bool is(const QString& domain, qint64 code) const { return domain_ == domain && code_ == code; }

    Error& withRecoverySuggestion(QString suggestion);
    Error& withUserInfo(const QString& key, const QVariant& value);

    bool operator==(const Error& other) const;

private:
    QString domain_;
    qint64 code_ = 0;
    QString description_;
    QString recoverySuggestion_;
    QVariantMap userInfo_;
};

// Hands an error to an optional out-parameter; a null slot drops it.
inline void setError(Error* slot, Error error) {
    if (slot)
        *slot = std::move(error);
}

} // namespace plovik
