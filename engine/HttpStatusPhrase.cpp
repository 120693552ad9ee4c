/*
 * Maps an HTTP error status to the phrase shown for it, through one switch over fixed strings with
 * a common fallback.
 */
#include "engine/HttpStatusPhrase.h"

namespace plovik {

// Takes a long, the type in which libcurl reports a response code. Only 4xx and 5xx codes are
// listed, so a success or redirect such as 200 or 302 also gives "unknown".
QString HttpStatusPhrase(long status) {
    switch (status) {
    case 400:
        return QStringLiteral("bad request");
    case 401:
        return QStringLiteral("unauthorized");
    case 402:
        return QStringLiteral("payment required");
    case 403:
        return QStringLiteral("forbidden");
    case 404:
        return QStringLiteral("not found");
    case 405:
        return QStringLiteral("method not allowed");
    case 406:
        return QStringLiteral("not acceptable");
    case 407:
        return QStringLiteral("proxy authentication required");
    case 408:
        return QStringLiteral("request timeout");
    case 409:
        return QStringLiteral("conflict");
    case 410:
        return QStringLiteral("gone");
    case 411:
        return QStringLiteral("length required");
    case 412:
        return QStringLiteral("precondition failed");
    case 413:
        // Here and for 422 the wording is "content", as in RFC 9110, where older texts say
        // "payload" or "entity".
        return QStringLiteral("content too large");
    case 414:
        // Abbreviations keep their capitals, here and for 505, although the rest is lower case.
        return QStringLiteral("URI too long");
    case 415:
        return QStringLiteral("unsupported media type");
    case 416:
        return QStringLiteral("range not satisfiable");
    case 417:
        return QStringLiteral("expectation failed");
    case 421:
        return QStringLiteral("misdirected request");
    case 422:
        return QStringLiteral("unprocessable content");
    case 426:
        return QStringLiteral("upgrade required");
    case 429:
        return QStringLiteral("too many requests");
    case 500:
        return QStringLiteral("internal server error");
    case 501:
        return QStringLiteral("not implemented");
    case 502:
        return QStringLiteral("bad gateway");
    case 503:
        return QStringLiteral("service unavailable");
    case 504:
        return QStringLiteral("gateway timeout");
    case 505:
        return QStringLiteral("HTTP version not supported");
    // Gaps in the numbering, such as 418 or 423, end here too, so a caller gets a printable text
    // for whatever number a server sends.
    default:
        return QStringLiteral("unknown");
    }
}

} // namespace plovik
