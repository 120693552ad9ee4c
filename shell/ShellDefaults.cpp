/*
 * Supplies the shell's fallback addresses as one key-to-value map and registers it with the given
 * settings object. Each key comes from its accessor in the class, so a new address needs both an
 * accessor and an entry here.
 */
#include "ShellDefaults.h"

#include "platform/UserDefaults.h"

namespace plovik {

QVariantMap ShellDefaults::values() {
    return {
        {versionCheckURLKey(), QStringLiteral("https://plovik.example.org/version.json")},
        {browserExtensionsPageKey(), QStringLiteral("https://plovik.example.org/extensions")},
        {helpPageKey(), QStringLiteral("https://plovik.example.org/help")},
        {addSheetHelpPageKey(), QStringLiteral("https://plovik.example.org/help/adding-downloads")},
        {supportEmailAddressKey(), QStringLiteral("support@plovik.example.org")},
        {reviewPageKey(), QStringLiteral("https://plovik.example.org/review")},
    };
}

void ShellDefaults::registerDefaults(UserDefaults& defaults) {
    defaults.registerDefaults(values());
}

} // namespace plovik
