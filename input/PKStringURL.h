#pragma once

#include <QString>
#include <QUrl>
#include <optional>

namespace plovik {

// One typed or pasted line of text that may be a download address. The text is split with plain
// string operations, so that a line a strict URL parser refuses (a space in a file name) still
// yields its parts; only the path is normalised when the URL is rebuilt. Every component is
// derived afresh from rawString on each call; absent components are std::nullopt.
class PKStringURL {
public:
    explicit PKStringURL(QString rawString = {});

    QString rawString;

    // rawString without white space at either end (line breaks are kept); null for a null rawString.
    QString decodedString() const;
    // Starts with "http://", "https://", "sftp://" or "ftp://", case-sensitively.
    bool isSupported() const;

    std::optional<QString> scheme() const;
    std::optional<QString> authority() const;
    std::optional<QString> otherHalfOfAuthority() const;
    std::optional<QString> path() const;
    std::optional<QString> query() const;
    std::optional<QString> hostport() const;
    std::optional<QString> userpass() const;
    std::optional<QString> username() const;
    std::optional<QString> password() const;
    std::optional<QString> hostname() const;
    std::optional<QString> port() const;

    // The rebuilt address, as text, when it is a valid URI (RFC 3986); callers test isSupported
    // first.
    std::optional<QString> formattedURLString() const;
    // The same address as a QUrl; an empty QUrl when there is none.
    QUrl formattedURL() const;

private:
    // The text after "://" (std::nullopt without a scheme).
    std::optional<QString> afterScheme() const;
};

} // namespace plovik
