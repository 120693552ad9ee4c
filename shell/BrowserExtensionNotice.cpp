/*
 * Offers a hint with a link while the stored count of adds from browser extensions is 0, which a
 * counter never written also reads as.
 */
#include "BrowserExtensionNotice.h"

#include "platform/UserDefaults.h"
#include "shell/PKMetricsManager.h"
#include "shell/ShellDefaults.h"

namespace plovik {

bool BrowserExtensionNotice::canDisplay() const {
    return PKMetricsManager::sharedManager().integerValueFor(PKMetricsManager::browserExtAdds()) == 0;
}

std::optional<NoticeText> BrowserExtensionNotice::displayText() const {
    // Read from the defaults at each call, so a changed address shows in the next text built.
    const QUrl page(UserDefaults::standard().string(ShellDefaults::browserExtensionsPageKey()));
    NoticeText text;
    text.append(QStringLiteral("Hint: Plovik has browser extensions!"))
        .append(QStringLiteral(" "))
        .appendLink(QStringLiteral("Learn More"), page);
    return text;
}

} // namespace plovik
