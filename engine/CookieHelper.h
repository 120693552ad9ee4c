#pragma once

#include <QString>

namespace plovik {

class CookieSource;

// The cookies of transfers: where they come from, and what of them may be logged.
class CookieHelper {
public:
    // A message of libcurl's cookie engine with each cookie's value written as "****": the engine
    // names the cookies it takes with their values ("Added cookie id=\"...\" for domain ...").
    static QString withoutCookieValues(const QString& message);

    // The process-wide source that transfers send cookies from (the jar the browser feeds).
    // None until one is installed; the installer keeps ownership.
    static const CookieSource* sharedCookieSource();
    static void setSharedCookieSource(const CookieSource* source);
};

} // namespace plovik
