/*
 * Splits an address into its parts by cutting at separators, and puts the parts together again as
 * a checked URL. Each accessor builds on a wider one: the trimmed text gives the scheme and the
 * rest, the rest gives authority and other half, and these give user, host, port, path and query.
 * formattedURLString joins the parts in order, re-escapes the path and lets URISyntax judge the
 * result; formattedURL turns that text into a QUrl. Since rawString is the only state, changing it
 * takes effect at the next call.
 */
#include "PKStringURL.h"

#include "common/PercentDecoding.h"
#include "input/TextPieces.h"
#include "input/URISyntax.h"

namespace plovik {

using TextPieces::piece;
using TextPieces::pieceCount;

namespace {

// White space as the platform counts it for trimming: tab and the Unicode space separators.
// Line breaks are not among them.
bool isTrimmedSpace(QChar c) {
    return c == u'\t' || c.category() == QChar::Separator_Space;
}

// Characters a path keeps as they are. Everything else is escaped, the twelve characters of
// ";?@&=+$,'()[]" included, and "%" and "#" too, which would otherwise change what the path means.
bool keepsInPath(unsigned char c) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))
        return true;
    switch (c) {
    case '-':
    case '_':
    case '.':
    case '!':
    case '~':
    case '*':
    case ':':
    case '/':
        return true;
    default:
        return false;
    }
}

// Decodes before encoding, so that a path already escaped in places is not escaped twice: "/a%20b
// c" becomes "/a b c" and then "/a%20b%20c". Encoding works on UTF-8 bytes, so "é" gives "%C3%A9".
// When the path cannot be decoded there is no result, and the whole rebuild fails with it.
std::optional<QString> reencodedPath(const QString& path) {
    const std::optional<QByteArray> bytes = strictPercentDecodedUTF8(path);
    if (!bytes)
        return std::nullopt;
    static const char hex[] = "0123456789ABCDEF";
    QString encoded;
    encoded.reserve(bytes->size());
    for (char byte : *bytes) {
        // The cast matters where char is signed: a byte such as 0xC3 would be negative, and the
        // shift below would index outside hex.
        const auto c = static_cast<unsigned char>(byte);
        if (keepsInPath(c)) {
            encoded.append(QLatin1Char(byte));
        } else {
            encoded.append(u'%');
            encoded.append(QLatin1Char(hex[c >> 4]));
            encoded.append(QLatin1Char(hex[c & 0xF]));
        }
    }
    return encoded;
}

const QString& schemeSeparator() {
    static const QString separator = QStringLiteral("://");
    return separator;
}

} // namespace

PKStringURL::PKStringURL(QString text) : rawString(std::move(text)) {}

QString PKStringURL::decodedString() const {
    if (rawString.isNull())
        return {};
    qsizetype start = 0;
    qsizetype end = rawString.size();
    while (start < end && isTrimmedSpace(rawString[start]))
        ++start;
    while (end > start && isTrimmedSpace(rawString[end - 1]))
        --end;
    // Text of nothing but white space gives an empty string that is not null, which keeps it
    // distinct from a null rawString.
    if (start == end)
        return QStringLiteral("");
    return rawString.mid(start, end - start);
}

bool PKStringURL::isSupported() const {
    const QString text = decodedString();
    if (text.isNull())
        return false;
    for (const char* prefix : {"http://", "https://", "sftp://", "ftp://"}) {
        if (text.startsWith(QLatin1String(prefix)))
            return true;
    }
    return false;
}

std::optional<QString> PKStringURL::scheme() const {
    const QString text = decodedString();
    // Counting stops at 2, as it only matters whether a separator exists. "://x" therefore has an
    // empty scheme, not an absent one.
    if (pieceCount(text, schemeSeparator(), 2) < 2)
        return std::nullopt;
    return piece(text, schemeSeparator(), 0);
}

std::optional<QString> PKStringURL::afterScheme() const {
    const QString text = decodedString();
    const qsizetype separator = text.indexOf(schemeSeparator());
    if (separator < 0)
        return std::nullopt;
    return text.mid(separator + schemeSeparator().size());
}

std::optional<QString> PKStringURL::authority() const {
    const std::optional<QString> rest = afterScheme();
    if (!rest)
        return std::nullopt;
    return piece(*rest, u"/", 0);
}

std::optional<QString> PKStringURL::otherHalfOfAuthority() const {
    const std::optional<QString> rest = afterScheme();
    if (!rest)
        return std::nullopt;
    // What remains once the authority's length is skipped, so it starts with the "/" when there is
    // one: "h/a?b" gives "/a?b". Piece 0 exists for every text, which makes the dereference valid.
    const QString otherHalf = rest->mid(piece(*rest, u"/", 0)->size());
    if (otherHalf.isEmpty())
        return std::nullopt;
    return otherHalf;
}

std::optional<QString> PKStringURL::path() const {
    const std::optional<QString> otherHalf = otherHalfOfAuthority();
    if (!otherHalf)
        return std::nullopt;
    return piece(*otherHalf, u"?", 0);
}

std::optional<QString> PKStringURL::query() const {
    const std::optional<QString> otherHalf = otherHalfOfAuthority();
    if (!otherHalf)
        return std::nullopt;
    return piece(*otherHalf, u"?", 1);
}

std::optional<QString> PKStringURL::hostport() const {
    const std::optional<QString> whole = authority();
    if (!whole)
        return std::nullopt;
    // Without an "@" there is no user part, and the whole authority is host and port.
    return pieceCount(*whole, u"@", 2) < 2 ? whole : piece(*whole, u"@", 1);
}

std::optional<QString> PKStringURL::userpass() const {
    const std::optional<QString> whole = authority();
    if (!whole || pieceCount(*whole, u"@", 2) < 2)
        return std::nullopt;
    return piece(*whole, u"@", 0);
}

std::optional<QString> PKStringURL::username() const {
    const std::optional<QString> user = userpass();
    if (!user)
        return std::nullopt;
    return piece(*user, u":", 0);
}

std::optional<QString> PKStringURL::password() const {
    const std::optional<QString> user = userpass();
    if (!user)
        return std::nullopt;
    std::optional<QString> secret = piece(*user, u":", 1);
    // An empty password counts as absent, so "u:@h" is rebuilt as "u@h".
    if (!secret || secret->isEmpty())
        return std::nullopt;
    return secret;
}

namespace {

// A host that starts with "[" is an IPv6 literal: the text up to "]", when a port or nothing
// follows it. A malformed one is the whole of hostport, so that the address fails to rebuild
// rather than losing a part.
std::optional<QString> bracketedHost(const QString& hostport) {
    if (!hostport.startsWith(u'['))
        return std::nullopt;
    const qsizetype close = hostport.indexOf(u']');
    if (close < 0 || (close + 1 < hostport.size() && hostport.at(close + 1) != u':'))
        return hostport;
    return hostport.left(close + 1);
}

} // namespace

std::optional<QString> PKStringURL::hostname() const {
    const std::optional<QString> host = hostport();
    if (!host)
        return std::nullopt;
    // The bracket test has to come before the cut at ":", which would reduce "[::1]:80" to "[".
    if (const std::optional<QString> literal = bracketedHost(*host))
        return literal;
    return piece(*host, u":", 0);
}

std::optional<QString> PKStringURL::port() const {
    const std::optional<QString> host = hostport();
    if (!host)
        return std::nullopt;
    if (const std::optional<QString> literal = bracketedHost(*host)) {
        // The literal fills hostport, either because no port follows or because it is malformed.
        // Otherwise the text after the colon is the port: in "[::1]:80" the literal has 5
        // characters and the port starts at 6.
        if (literal->size() == host->size())
            return std::nullopt;
        return host->mid(literal->size() + 1);
    }
    return piece(*host, u":", 1);
}

// User, host, port and query are copied as typed; the path alone is escaped, so "#" in it becomes
// "%23" and cannot start a fragment. An empty query keeps its "?", because it is present with no
// text.
std::optional<QString> PKStringURL::formattedURLString() const {
    const std::optional<QString> schemeText = scheme();
    if (!schemeText)
        return std::nullopt;
    QString text;
    text.reserve(decodedString().size());
    text += *schemeText + schemeSeparator();
    if (const std::optional<QString> user = username()) {
        text += *user;
        if (const std::optional<QString> secret = password())
            text += u':' + *secret;
        text += u'@';
    }
    // The fallback is not reached: a scheme implies a separator, after which authority, hostport
    // and hostname all have a value, if perhaps an empty one.
    text += hostname().value_or(QString());
    if (const std::optional<QString> portText = port())
        text += u':' + *portText;
    if (const std::optional<QString> pathText = path()) {
        const std::optional<QString> encoded = reencodedPath(*pathText);
        if (!encoded)
            return std::nullopt;
        text += *encoded;
    }
    if (const std::optional<QString> queryText = query())
        text += u'?' + *queryText;
    // Catches what was copied without escaping, such as a space in the query or a letter in the
    // port.
    if (!URISyntax::isValidURI(text))
        return std::nullopt;
    return text;
}

QUrl PKStringURL::formattedURL() const {
    const std::optional<QString> text = formattedURLString();
    if (!text)
        return {};
    // toLatin1 loses nothing here, because isValidURI refuses text with characters outside ASCII.
    QUrl url = QUrl::fromEncoded(text->toLatin1(), QUrl::StrictMode);
    return url.isValid() ? url : QUrl();
}

} // namespace plovik
