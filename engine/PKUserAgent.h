#pragma once

#include <QString>

namespace plovik {

// The user agent of the embedded browser.
class PKUserAgent {
public:
    // The browser-like agent naming this application's version.
    static QString getCustomAgent();
    // "CustomUserAgent", or getCustomAgent() while it holds its registered default.
    static QString effectiveUserAgent();
};

} // namespace plovik
