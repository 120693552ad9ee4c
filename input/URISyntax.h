#pragma once

#include <QStringView>

namespace plovik {

// The generic URI syntax of RFC 3986, checked by a hand-written recursive-descent reader: one
// pass over the text, no regular expressions, no normalisation. Only ASCII text can be a URI.
class URISyntax {
public:
    // scheme ":" hier-part [ "?" query ] [ "#" fragment ]
    static bool isValidURI(QStringView text);

    static bool isValidScheme(QStringView text);
    // [ userinfo "@" ] host [ ":" port ]
    static bool isValidAuthority(QStringView text);
    // IP-literal, IPv4address or reg-name.
    static bool isValidHost(QStringView text);
    static bool isValidIPv6Address(QStringView text);
    static bool isValidIPv4Address(QStringView text);

private:
    // Every character is allowed by isAllowed or starts a percent escape ("%" HEXDIG HEXDIG).
    template <typename Allowed> static bool consistsOf(QStringView text, Allowed isAllowed);
};

} // namespace plovik
