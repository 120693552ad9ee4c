/*
 * Checks text against the URI grammar of RFC 3986, character by character and without changing it.
 * isValidURI cuts off the scheme, then the fragment, then the query, and splits the remainder into
 * authority and path. isValidAuthority separates user information, host and port, and isValidHost
 * chooses between a bracketed literal and a registered name. Wherever percent escapes are
 * permitted, consistsOf checks them together with a character class for that part.
 */
#include "URISyntax.h"

namespace plovik {

namespace {

bool isAlpha(QChar c) {
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}

bool isDigit(QChar c) {
    return c >= u'0' && c <= u'9';
}

bool isHexDigit(QChar c) {
    return isDigit(c) || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
}

bool isUnreserved(QChar c) {
    return isAlpha(c) || isDigit(c) || c == u'-' || c == u'.' || c == u'_' || c == u'~';
}

bool isSubDelim(QChar c) {
    switch (c.unicode()) {
    case u'!':
    case u'$':
    case u'&':
    case u'\'':
    case u'(':
    case u')':
    case u'*':
    case u'+':
    case u',':
    case u';':
    case u'=':
        return true;
    default:
        return false;
    }
}

bool isPathChar(QChar c) {
    return isUnreserved(c) || isSubDelim(c) || c == u':' || c == u'@';
}

// "@" is missing because it ends the user information; there it has to be written as an escape.
bool isUserInfoChar(QChar c) {
    return isUnreserved(c) || isSubDelim(c) || c == u':';
}

bool isRegNameChar(QChar c) {
    return isUnreserved(c) || isSubDelim(c);
}

bool isPathOrSlash(QChar c) {
    return isPathChar(c) || c == u'/';
}

bool isQueryChar(QChar c) {
    return isPathChar(c) || c == u'/' || c == u'?';
}

bool isFutureAddressChar(QChar c) {
    return isUnreserved(c) || isSubDelim(c) || c == u':';
}

bool isASCII(QStringView text) {
    for (QChar c : text) {
        if (c.unicode() >= 0x80)
            return false;
    }
    return true;
}

// h16 = 1*4HEXDIG
bool isHex16(QStringView text) {
    if (text.isEmpty() || text.size() > 4)
        return false;
    for (QChar c : text) {
        if (!isHexDigit(c))
            return false;
    }
    return true;
}

// Counts the 16-bit pieces of a colon-separated run of h16, the last of which may be an IPv4
// address (two pieces); false when a piece is neither. An empty run has no pieces.
bool countIPv6Pieces(QStringView run, bool ipv4TailAllowed, int& pieces) {
    pieces = 0;
    // Lets "::" stand at either end of an address, as in "::1". Without a gap, zero pieces fail
    // the caller's test for eight.
    if (run.isEmpty())
        return true;
    qsizetype start = 0;
    while (true) {
        const qsizetype colon = run.indexOf(u':', start);
        const QStringView piece = colon < 0 ? run.mid(start) : run.mid(start, colon - start);
        if (colon < 0 && ipv4TailAllowed && piece.contains(u'.')) {
            if (!URISyntax::isValidIPv4Address(piece))
                return false;
            pieces += 2;
            return true;
        }
        if (!isHex16(piece))
            return false;
        ++pieces;
        if (pieces > 8)
            return false;
        if (colon < 0)
            return true;
        // After a trailing colon the next piece is empty, and isHex16 refuses it.
        start = colon + 1;
    }
}

// IPvFuture = "v" 1*HEXDIG "." 1*( unreserved / sub-delims / ":" )
bool isFutureAddress(QStringView text) {
    if (text.size() < 4 || (text[0] != u'v' && text[0] != u'V'))
        return false;
    const qsizetype dot = text.indexOf(u'.');
    // A dot below index 2 is missing or leaves no hex digit after the "v"; a dot at the end leaves
    // no address. The shortest valid form has four characters, such as "v1.a".
    if (dot < 2 || dot == text.size() - 1)
        return false;
    for (QChar c : text.mid(1, dot - 1)) {
        if (!isHexDigit(c))
            return false;
    }
    for (QChar c : text.mid(dot + 1)) {
        if (!isFutureAddressChar(c))
            return false;
    }
    return true;
}

// dec-octet: 0 to 255 without leading zeros.
bool isDecimalOctet(QStringView text) {
    // Three digits at most also keep value below 1000, so it cannot overflow. "0" passes, "01"
    // does not.
    if (text.isEmpty() || text.size() > 3 || (text.size() > 1 && text[0] == u'0'))
        return false;
    int value = 0;
    for (QChar c : text) {
        if (!isDigit(c))
            return false;
        value = value * 10 + (c.unicode() - u'0');
    }
    return value <= 255;
}

} // namespace

// The class is never asked about "%", which must introduce two hex digits: in "a%2Fb" the index
// jumps from 1 to 3 and goes on at "b". Empty text passes, so an empty path, query, user part or
// host is accepted.
template <typename Allowed> bool URISyntax::consistsOf(QStringView text, Allowed isAllowed) {
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c == u'%') {
            if (i + 2 >= text.size() || !isHexDigit(text[i + 1]) || !isHexDigit(text[i + 2]))
                return false;
            i += 2;
        } else if (!isAllowed(c)) {
            return false;
        }
    }
    return true;
}

bool URISyntax::isValidScheme(QStringView text) {
    if (text.isEmpty() || !isAlpha(text[0]))
        return false;
    for (QChar c : text) {
        if (!isAlpha(c) && !isDigit(c) && c != u'+' && c != u'-' && c != u'.')
            return false;
    }
    return true;
}

bool URISyntax::isValidIPv4Address(QStringView text) {
    qsizetype start = 0;
    for (int octet = 0; octet < 4; ++octet) {
        const qsizetype dot = text.indexOf(u'.', start);
        const bool last = octet == 3;
        // The first three octets need a dot after them and the fourth must have none, which
        // refuses both "1.2.3" and "1.2.3.4.5".
        if (last != (dot < 0))
            return false;
        const QStringView piece = last ? text.mid(start) : text.mid(start, dot - start);
        if (!isDecimalOctet(piece))
            return false;
        start = dot + 1;
    }
    return true;
}

bool URISyntax::isValidIPv6Address(QStringView text) {
    const qsizetype gap = text.indexOf(u"::");
    if (gap < 0) {
        int pieces = 0;
        return countIPv6Pieces(text, true, pieces) && pieces == 8;
    }
    const QStringView before = text.left(gap);
    const QStringView after = text.mid(gap + 2);
    // A second "::" would leave it open how many zeros each stands for. The test for a leading
    // colon catches ":::".
    if (after.contains(u"::") || after.startsWith(u':') || before.endsWith(u':'))
        return false;
    int piecesBefore = 0;
    int piecesAfter = 0;
    // The gap stands for at least one zero piece, so at most seven may be written out. An IPv4
    // tail is allowed only after the gap, since it has to end the address.
    return countIPv6Pieces(before, false, piecesBefore) && countIPv6Pieces(after, true, piecesAfter) &&
           piecesBefore + piecesAfter <= 7;
}

bool URISyntax::isValidHost(QStringView text) {
    if (text.startsWith(u'[')) {
        if (!text.endsWith(u']') || text.size() < 2)
            return false;
        const QStringView literal = text.mid(1, text.size() - 2);
        return isValidIPv6Address(literal) || isFutureAddress(literal);
    }
    // An IPv4 address is also a valid reg-name.
    return consistsOf(text, isRegNameChar);
}

bool URISyntax::isValidAuthority(QStringView text) {
    QStringView hostport = text;
    // Cuts at the first "@". A second one stays in hostport, where neither the host nor the port
    // check accepts it.
    const qsizetype at = text.indexOf(u'@');
    if (at >= 0) {
        if (!consistsOf(text.left(at), isUserInfoChar))
            return false;
        hostport = text.mid(at + 1);
    }
    // The port follows the last colon that is not inside an IP literal.
    const qsizetype literalEnd = hostport.startsWith(u'[') ? hostport.indexOf(u']') : -1;
    if (hostport.startsWith(u'[') && literalEnd < 0)
        return false;
    // The search starts behind "]", so that colons in the literal are passed over: in "[::1]:8080"
    // the bracket is at 4 and the port colon at 5. Elsewhere the first colon serves, as a
    // registered name cannot contain one.
    const qsizetype colon = hostport.indexOf(u':', literalEnd < 0 ? 0 : literalEnd + 1);
    const QStringView host = colon < 0 ? hostport : hostport.left(colon);
    if (colon >= 0) {
        // The port is a run of digits of any length, and it may be empty, as in "h:".
        for (QChar c : hostport.mid(colon + 1)) {
            if (!isDigit(c))
                return false;
        }
    }
    return isValidHost(host);
}

bool URISyntax::isValidURI(QStringView text) {
    if (!isASCII(text))
        return false;
    const qsizetype colon = text.indexOf(u':');
    if (colon < 0 || !isValidScheme(text.left(colon)))
        return false;
    QStringView rest = text.mid(colon + 1);

    // The fragment must go first, because it may contain "?": in "a?b#c?d" the query is "b" and
    // the fragment "c?d". A second "#" is refused, as isQueryChar does not include it.
    const qsizetype hash = rest.indexOf(u'#');
    if (hash >= 0) {
        if (!consistsOf(rest.mid(hash + 1), isQueryChar))
            return false;
        rest = rest.left(hash);
    }
    const qsizetype question = rest.indexOf(u'?');
    if (question >= 0) {
        if (!consistsOf(rest.mid(question + 1), isQueryChar))
            return false;
        rest = rest.left(question);
    }
    if (rest.startsWith(u"//")) {
        const QStringView afterSlashes = rest.mid(2);
        const qsizetype slash = afterSlashes.indexOf(u'/');
        const QStringView authority = slash < 0 ? afterSlashes : afterSlashes.left(slash);
        const QStringView path = slash < 0 ? QStringView() : afterSlashes.mid(slash);
        return isValidAuthority(authority) && consistsOf(path, isPathOrSlash);
    }
    // path-absolute, path-rootless or path-empty: a path that does not begin with "//".
    return consistsOf(rest, isPathOrSlash);
}

} // namespace plovik
