#pragma once

#include <QString>
#include <QVariantMap>

namespace plovik {

class UserDefaults;

// The addresses the shell links to, as settings with defaults of our own: the version-check
// endpoint, the browser-extensions page, the help pages, the support address and the review page.
class ShellDefaults {
public:
    static QString versionCheckURLKey() { return QStringLiteral("VersionCheckURL"); }
    static QString browserExtensionsPageKey() { return QStringLiteral("BrowserExtensionsPageURL"); }
    static QString helpPageKey() { return QStringLiteral("HelpPageURL"); }
    static QString addSheetHelpPageKey() { return QStringLiteral("AddSheetHelpPageURL"); }
    static QString supportEmailAddressKey() { return QStringLiteral("SupportEmailAddress"); }
    static QString reviewPageKey() { return QStringLiteral("ReviewPageURL"); }

    static QVariantMap values();
    // Registered at every launch, beside the application's own defaults.
    static void registerDefaults(UserDefaults& defaults);
};

} // namespace plovik
